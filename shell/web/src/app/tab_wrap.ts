// Tab past a page's last control (Shift+Tab before its first) goes round to the
// other end of the page rather than out of it. A window here holds one page and
// nothing else: WebKitGTK hands the keyboard to the window, which has no control of
// its own, and the page is left with nothing focused until another Tab.

import { isTabKey } from '../shared/tab_key';

const focusable = 'a[href], button, input, select, textarea, [tabindex], [contenteditable="true"]';

// The controls one Tab reaches, in document order.
export function tabStops(root: ParentNode = document): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusable)].filter((el) => {
    if (el.tabIndex < 0 || (el as HTMLButtonElement).disabled || el.closest('[inert]')) return false;
    if (el instanceof HTMLInputElement && el.type === 'hidden') return false;
    // Laid out and shown: display none has no boxes, visibility hidden is skipped.
    return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  });
}

// Where the keyboard goes for a Tab (back: Shift+Tab) from `active` when the engine
// would take it out of the page: the control at the other end; null when the
// engine's own move stays in the page.
export function wrappedStop(stops: readonly HTMLElement[], active: Element | null, back: boolean): HTMLElement | null {
  if (stops.length === 0 || !active || active === document.body || active === document.documentElement) return null;
  const at = stops.indexOf(active as HTMLElement);
  if (at >= 0) {
    if (back) return at === 0 ? stops[stops.length - 1] : null;
    return at === stops.length - 1 ? stops[0] : null;
  }
  // A focused element that is no stop of its own (a heading, a row): the engine
  // goes on from where it is in the document.
  const after = (stop: HTMLElement) => (active.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  if (back) return stops.some((stop) => !after(stop) && !stop.contains(active)) ? null : stops[stops.length - 1];
  return stops.some(after) ? null : stops[0];
}

export function keepTabInPage(target: Window = window): void {
  target.addEventListener('keydown', (event) => {
    // A page that moves the keyboard itself (the picker) has already done so.
    if (!isTabKey(event) || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
    const stop = wrappedStop(tabStops(), document.activeElement, event.shiftKey);
    if (!stop) return;
    event.preventDefault();
    stop.focus();
  });
}
