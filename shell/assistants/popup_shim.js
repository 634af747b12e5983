// Vorn's sign-in popup shim for the assistant window, run in the page's own
// script world at the start of every page. A web view shows no popups, so the
// sign-in buttons of outside providers, which open one, would do nothing:
// a popup of a web address becomes a navigation of the page itself (the
// providers then run their full-page sign-in), and the caller gets a small
// stand-in window object. Any other address goes to the built-in window.open.
(() => {
  'use strict';
  const builtin = window.open;
  window.open = function open(url, ...rest) {
    let address = null;
    try {
      address = new URL(String(url), location.href);
    } catch (e) {
      address = null;
    }
    if (url === undefined || url === null || String(url) === '' || address === null || !/^https?:$/i.test(address.protocol)) {
      return builtin.call(window, url, ...rest);
    }
    location.href = address.href;
    const nothing = () => {};
    return { closed: false, close: nothing, focus: nothing, blur: nothing, postMessage: nothing,
             location: { href: address.href } };
  };
})();
