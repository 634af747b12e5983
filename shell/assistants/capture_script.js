// Vorn's capture script for the assistant window. It runs in every page the
// window loads (main frame only), in a script world of its own, so the page's
// scripts neither see nor reach the channel it sends through. When the page
// has been quiet for a while, it reads the conversation on the page and sends
// it to the application, which stores it in the index.
//
// The application puts the assistant's id in as SOURCE (a string literal)
// before injecting the script.
(() => {
  'use strict';
  const SOURCE = __VORN_SOURCE__;
  const QUIET_MS = 4000;
  const MIN_GAP_MS = 12000;
  const ADDRESS_EVERY_MS = 1500;
  const CHANNEL = 'vornCapture';

  // The elements that hold turns, by assistant: selectors tried in order.
  const SITES = {
    chatgpt: ['[data-message-author-role]'],
    'claude-web': ['[data-testid="user-message"], .font-claude-message'],
    gemini: ['user-query, model-response'],
    perplexity: ['[data-testid="thread-item"]'],
    grok: ['[class*="message-bubble"]'],
    deepseek: ['[class*="ds-markdown"], [class*="fbb737a4"]'],
  };

  function roleOf(el) {
    const author = el.getAttribute('data-message-author-role');
    if (author !== null) return author === 'user' ? 'You' : 'Assistant';
    if (el.matches('[data-testid="user-message"]')) return 'You';
    const tag = el.tagName.toLowerCase();
    if (tag === 'user-query') return 'You';
    if (tag === 'model-response') return 'Assistant';
    if ((el.getAttribute('class') || '').includes('items-end')) return 'You';
    // A node that holds a question and its answer together.
    return 'Exchange';
  }

  // The conversation as blocks "Role:\ntext" joined by blank lines; parts of
  // one speaker in a row join with single line breaks. Empty when nothing is
  // found.
  function read() {
    const selectors = Object.prototype.hasOwnProperty.call(SITES, SOURCE) ? SITES[SOURCE] : [];
    for (const selector of selectors) {
      const found = document.querySelectorAll(selector);
      if (found.length === 0) continue;
      const entries = [];
      let lastRole = null;
      for (const el of found) {
        const text = (el.innerText || '').trim();
        if (text.length < 2) continue;
        const role = roleOf(el);
        if (role === lastRole) {
          entries[entries.length - 1] += '\n' + text;
        } else {
          entries.push(role + ':\n' + text);
          lastRole = role;
        }
      }
      if (entries.length > 0) return entries.join('\n\n');
    }
    return '';
  }

  let lastLength = 0;
  let lastSentAt = null;

  function send() {
    const text = read();
    if (!text || text.length === lastLength) return;
    const now = Date.now();
    if (lastSentAt !== null && now - lastSentAt < MIN_GAP_MS) return;
    lastLength = text.length;
    lastSentAt = now;
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers[CHANNEL];
    // Pages where the application listens to nothing (a provider's sign-in
    // page, for one) send nothing.
    if (!channel) return;
    channel.postMessage(JSON.stringify({ source: SOURCE, title: document.title, url: location.href, text }));
  }

  let quiet = null;
  function restartQuiet() {
    if (quiet !== null) clearTimeout(quiet);
    quiet = setTimeout(() => {
      quiet = null;
      send();
    }, QUIET_MS);
  }

  function start() {
    if (!document.body) return;
    new MutationObserver(restartQuiet).observe(document.body, {
      childList: true,
      subtree: true,
      characterData: true,
    });
    // What the page already holds counts as a change: a page served with
    // its turns, or one whose scripts drew them before this started, may
    // never change again.
    restartQuiet();
    // These sites move between conversations without loading a page.
    let lastAddress = location.href;
    setInterval(() => {
      if (location.href === lastAddress) return;
      lastAddress = location.href;
      lastLength = 0;
      restartQuiet();
    }, ADDRESS_EVERY_MS);
  }

  if (document.body) start();
  else document.addEventListener('DOMContentLoaded', start, { once: true });
})();
