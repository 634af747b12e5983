// Vorn's carry script: puts a text (a handover, a project's memory) into the
// assistant's message box without sending it. Run once per carry in the
// page the assistant window shows; when no box is there yet (the page is
// still drawing) it tries again every 250 ms, 40 times in all, then gives up
// silently.
//
// The application puts the text in as TEXT (a JSON string literal).
(() => {
  'use strict';
  const TEXT = __VORN_TEXT__;
  const BOXES = [
    '#prompt-textarea',
    'div.ProseMirror[contenteditable="true"]',
    'rich-textarea div[contenteditable="true"]',
    '.ql-editor[contenteditable="true"]',
    'textarea#chat-input',
    'form textarea',
    'div[contenteditable="true"]',
    'textarea',
  ];
  const ATTEMPTS = 40;
  const EVERY_MS = 250;

  // The first visible box wider than a search field.
  function findBox() {
    for (const selector of BOXES) {
      for (const el of document.querySelectorAll(selector)) {
        const box = el.getBoundingClientRect();
        if (box.width > 120 && box.height > 16) return el;
      }
    }
    return null;
  }

  function fill(el) {
    el.focus();
    if (el.tagName === 'TEXTAREA' || el.tagName === 'INPUT') {
      // The prototype's own setter, so a page framework that watches the
      // element's value sees the change when the input event arrives.
      const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, TEXT);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    } else {
      const selection = window.getSelection();
      const range = document.createRange();
      range.selectNodeContents(el);
      selection.removeAllRanges();
      selection.addRange(range);
      let inserted = false;
      try {
        inserted = document.execCommand('insertText', false, TEXT);
      } catch (e) {
        inserted = false;
      }
      if (!inserted) el.textContent = TEXT;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
    el.scrollTop = el.scrollHeight;
  }

  let attempts = 0;
  function attempt() {
    attempts += 1;
    const box = findBox();
    if (box) {
      fill(box);
      return;
    }
    if (attempts < ATTEMPTS) setTimeout(attempt, EVERY_MS);
  }
  attempt();
})();
