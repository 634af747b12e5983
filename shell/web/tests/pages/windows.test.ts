// The entry module in Chromium: which modules each window fetches, the pages other
// than the pill, the error page and the content security policy.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Browser } from 'playwright-core';
import { launchBrowser, openPage, origin, type OpenOptions } from '../support/browser';
import { answers, now } from '../support/fixtures';
import { until } from '../support/wait';

let browser: Browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const open = (path: string, options: OpenOptions = {}) =>
  openPage(browser, { time: now, path, width: 800, height: 600, script: { answers: answers() }, ...options });

// The module names the build gives each page (Name-hash.js).
const modules = (urls: string[]) =>
  urls
    .map((url) => new URL(url).pathname)
    .filter((path) => path.startsWith('/assets/') && path.endsWith('.js'))
    .map((path) => path.slice('/assets/'.length).replace(/-[A-Z0-9]+\.js$/, ''))
    .sort();

describe('routes', () => {
  for (const [path, page] of [
    ['/pill', 'Pill'],
    ['/home', 'Home'],
    ['/welcome', 'Onboarding'],
    ['/desktop-signin', 'DesktopSignIn'],
    ['/backdrop', 'Backdrop'],
  ]) {
    test(`${path} fetches the entry module and its own page, and no other page`, async () => {
      const requested: string[] = [];
      const win = await open(path, {
        width: path === '/pill' ? 112 : 800,
        height: path === '/pill' ? 24 : 600,
      });
      win.page.on('request', (request) => requested.push(request.url()));
      await win.page.reload();
      await win.page.waitForSelector('#root > *', { state: 'attached' });
      const pages = modules(requested).filter((name) => name !== 'main' && name !== 'chunk');
      assert.deepEqual(pages, [page]);
      assert.ok(modules(requested).includes('main'));
      assert.equal(win.problems.length, 0, win.problems.join('\n'));
      await win.close();
    });
  }

  test('the intro is drawn by the entry module itself', async () => {
    const requested: string[] = [];
    const win = await open('/intro');
    win.page.on('request', (request) => requested.push(request.url()));
    await win.page.reload();
    await win.page.waitForSelector('#root > *', { state: 'attached' });
    assert.deepEqual(
      modules(requested).filter((name) => name !== 'chunk'),
      ['main'],
    );
    await win.close();
  });

  test('a path of the web site draws nothing in a desktop window', async () => {
    const win = await open('/pricing', { drawn: false });
    await win.page.waitForTimeout(300);
    assert.equal(await win.page.$eval('#root', (root) => root.childNodes.length), 0);
    assert.deepEqual(await win.invoked(), []);
    await win.close();
  });
});

describe('pages other than the pill', () => {
  test('the backdrop is one gradient and nothing else', async () => {
    const win = await open('/backdrop');
    await win.page.waitForSelector('.vorn-backdrop');
    const drawn = await win.page.evaluate(() => {
      const root = document.getElementById('root')!;
      const block = root.firstElementChild as HTMLElement;
      const box = block.getBoundingClientRect();
      return {
        children: root.children.length,
        inner: block.children.length,
        image: getComputedStyle(block).backgroundImage,
        size: [box.width, box.height],
      };
    });
    assert.deepEqual(drawn, {
      children: 1,
      inner: 0,
      image:
        'linear-gradient(165deg, rgb(42, 42, 92), rgb(76, 74, 138) 28%, rgb(142, 123, 176) 52%, rgb(216, 160, 140) 74%, rgb(240, 201, 160))',
      size: [800, 600],
    });
    await win.close();
  });

  test('Home, the onboarding and the sign-in page fill the window in the page colour', async () => {
    for (const [path, selector] of [
      ['/home', '.home'],
      ['/welcome', '.onboarding'],
      ['/desktop-signin', '.signin'],
    ]) {
      const win = await open(path);
      await win.page.waitForSelector(selector);
      const drawn = await win.page.$eval(selector, (el) => ({
        height: el.getBoundingClientRect().height,
        colour: getComputedStyle(el).backgroundColor,
      }));
      assert.deepEqual(drawn, { height: 600, colour: 'rgb(247, 245, 240)' }, path);
      await win.close();
    }
  });
});

describe('failures', () => {
  test('a page that fails shows the error page, with what broke and a working Reload', async () => {
    const win = await open('/pill', { missing: ['assets/Pill-'] });
    await win.page.waitForSelector('[role=alert]');
    const shown = await win.page.evaluate(() => {
      const alert = document.querySelector('[role=alert]') as HTMLElement;
      const style = getComputedStyle(alert);
      const button = alert.querySelector('button')!;
      return {
        heading: alert.querySelector('h1')?.textContent,
        note: alert.querySelector('p')?.textContent,
        report: alert.querySelector('pre')?.textContent ?? '',
        button: button.textContent,
        colours: [style.backgroundColor, style.color, getComputedStyle(button).backgroundColor],
        padding: style.padding,
        covers: alert.getBoundingClientRect().width === innerWidth && alert.getBoundingClientRect().height === innerHeight,
      };
    });
    assert.equal(shown.heading, 'Vorn hit an error');
    assert.equal(shown.note, 'This is the actual message. Copy it, it says what broke.');
    assert.match(shown.report, /^TypeError: .*dynamically imported module/);
    assert.match(shown.report, /\n\nComponent stack:\n {2}in LazyPage\n {2}in Router\n {2}in ErrorGuard/);
    assert.equal(shown.button, 'Reload');
    assert.deepEqual(shown.colours, ['rgb(11, 11, 16)', 'rgb(255, 255, 255)', 'rgb(79, 70, 229)']);
    assert.equal(shown.padding, '32px');
    assert.equal(shown.covers, true);
    assert.ok(win.problems.some((p) => p.startsWith('Vorn crashed:')), win.problems.join('\n'));
    assert.deepEqual(await win.invoked(), [], 'nothing of the page runs');
    // Over the picker, Escape still closes the pill.
    await win.page.keyboard.press('Escape');
    await until(async () => (await win.invoked('hide_pill')).length === 1, 'Escape hides the pill');

    const reloaded = win.page.waitForEvent('load');
    await win.page.click('text=Reload');
    await reloaded;
    await win.page.waitForSelector('[role=alert]');
    await win.close();
  });

  test('a command rejection that the page leaves unhandled is written to the console', async () => {
    const win = await open('/pill', { width: 112, height: 24 });
    await win.answer('move_pill', { reject: 'invalid args `dx` for command `move_pill`: invalid type' });
    await win.page.keyboard.press('Control+ArrowLeft');
    await until(() => win.problems.some((p) => p.startsWith('Unhandled rejection:')), 'the console line');
    assert.ok(win.problems.some((p) => p.includes('invalid args `dx` for command `move_pill`')));
    await win.close();
  });

  test('the served policy is in force: an inline script is refused and reported', async () => {
    const win = await open('/backdrop');
    const ran = await win.page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.append(script);
      return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
    });
    assert.equal(ran, false);
    await until(() => win.problems.some((p) => p.startsWith('policy violation: script-src')), 'the report');
    assert.equal(new URL(win.page.url()).origin, origin);
    await win.close();
  });
});
