// Stands in for the front end while it is not part of the build: each window's
// route calls one command and shows its answer (or its rejection), and asks
// again whenever the index changes.
(() => {
  const commands = {
    '/home': 'index_stats',
    '/welcome': 'tap_keys',
    '/pill': 'picker_shortcut',
    '/intro': 'accessibility_granted',
    '/backdrop': 'reads_browsers',
  };
  const route = location.pathname;
  const command = commands[route] || 'index_stats';
  document.body.dataset.route = route.slice(1) || 'home';
  document.getElementById('route').textContent = route + ' · ' + command;
  const answer = document.getElementById('answer');
  const shell = window.vorn;
  if (!shell) {
    answer.textContent = 'Not inside the Vorn application.';
    return;
  }
  const ask = () =>
    shell.invoke(command).then(
      (value) => (answer.textContent = JSON.stringify(value)),
      (error) => (answer.textContent = 'rejected: ' + error),
    );
  ask();
  shell.listen('vorn:changed', ask);
})();
