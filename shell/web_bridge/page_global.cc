#include "shell/web_bridge/page_global.h"

namespace vorn::shell {

std::string_view page_global_script() {
  // Messages and replies travel as JSON text: a reply is {"ok":true,"value":…}
  // or {"ok":false,"error":"…"}, so a rejection reaches the page as the bare
  // text rather than as an Error object.
  static constexpr std::string_view script = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.vorn;
  if (!handler || Object.prototype.hasOwnProperty.call(window, 'vorn')) return;
  const post = handler.postMessage.bind(handler);
  const bare = (e) =>
    typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e);
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      let message;
      try {
        message = JSON.stringify({
          command: String(command),
          args: args === undefined || args === null ? {} : args,
        });
      } catch (e) {
        reject(bare(e));
        return;
      }
      post(message).then(
        (reply) => {
          let answer = null;
          try {
            answer = JSON.parse(reply);
          } catch (e) {
            reject(bare(e));
            return;
          }
          if (answer && answer.ok === true) resolve(answer.value);
          else reject(answer && typeof answer.error === 'string' ? answer.error : 'No answer');
        },
        (e) => reject(bare(e)),
      );
    });
  const listeners = new Map();
  // The latest payload text of each state the application said (its third
  // argument to dispatch): a listener that starts later hears it at once.
  const states = new Map();
  const parse = (payloadText) => {
    try {
      return { payload: JSON.parse(payloadText) };
    } catch (e) {
      return null;
    }
  };
  const call = (entry, payload) => {
    try {
      entry(payload);
    } catch (e) {
      console.error(e);
    }
  };
  const listen = (event, callback) => {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    const entry = (payload) => callback(payload);
    set.add(entry);
    if (states.has(name)) {
      // After the caller's own code, as an event would come.
      Promise.resolve().then(() => {
        const read = set.has(entry) && parse(states.get(name));
        if (read) call(entry, read.payload);
      });
    }
    return Promise.resolve(() => {
      set.delete(entry);
    });
  };
  const dispatch = (event, payloadText, state) => {
    if (state === true) states.set(event, payloadText);
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const read = parse(payloadText);
    if (!read) return;
    for (const entry of Array.from(set)) call(entry, read.payload);
  };
  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, 'vorn', { ...fixed, value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, '__vornDispatch', { ...fixed, value: dispatch });
})();
)JS";
  return script;
}

}  // namespace vorn::shell
