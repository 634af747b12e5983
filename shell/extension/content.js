// Vorn's page script. It reads the conversation shown on an assistant's page,
// sends it to the service worker while the person works (which posts it to
// the Vorn application on the loopback address), reports a page that can no
// longer be read, and shows a chip on an empty chat when Vorn has earlier
// conversations to bring in.
//
// The same file is the extension's shared logic: the service worker loads it
// with importScripts (it then only defines `vornLogic`), and the tests
// require() it under Node. Everything above `startPage` is free of the browser
// APIs so that both can use it; `startPage` runs only in an assistant's tab.
(function (root) {
  "use strict";

  const SETTLE_MS = 1200; // let the page draw before the first look
  const QUIET_MS = 4000; // a page that stopped changing this long is read
  const MIN_GAP_MS = 15000; // one chat is posted at most this often
  const URL_POLL_MS = 1500; // single-page apps switch chats without a load
  const MIN_TURN_CHARS = 2;
  const STALE_MIN_CHARS = 2000; // a page with this much text ought to hold turns
  const OVERRIDES_MAX_AGE_MS = 12 * 60 * 60 * 1000;
  const STATUS_TIMEOUT_MS = 1500;
  const MAX_OVERRIDE_SELECTORS = 8;
  const MAX_SELECTOR_CHARS = 512;

  const READ_FAILED =
    "Could not find a conversation on this page. Vorn may need updating for a site redesign.";

  function attr(el, name) {
    const v = el.getAttribute ? el.getAttribute(name) : null;
    return v === null || v === undefined ? null : String(v);
  }

  function classOf(el) {
    return attr(el, "class") || "";
  }

  function authorRole(el, nested) {
    let role = attr(el, "data-message-author-role");
    if (role === null && nested && el.querySelector) {
      const inner = el.querySelector("[data-message-author-role]");
      if (inner) role = attr(inner, "data-message-author-role");
    }
    return role === "user" ? "You" : "Assistant";
  }

  // The assistant sites, tried in this order. `hosts` are exact host names;
  // `path` narrows a host that also serves other pages. `patterns` are the
  // manifest's match patterns for the same pages (the tests hold the two
  // together). `turns` lists turn selectors in order of preference.
  const SITES = [
    {
      name: "ChatGPT",
      hosts: ["chatgpt.com", "chat.openai.com"],
      patterns: ["https://chatgpt.com/*", "https://chat.openai.com/*"],
      turns: ["[data-message-author-role]", 'article[data-testid^="conversation-turn"]'],
      speaker: (el) => authorRole(el, true),
    },
    {
      name: "Claude",
      hosts: ["claude.ai"],
      patterns: ["https://claude.ai/*"],
      turns: ['[data-testid="user-message"], .font-claude-message', "[data-test-render-count]"],
      speaker: (el) =>
        el.matches('[data-testid="user-message"]') || el.querySelector('[data-testid="user-message"]')
          ? "You"
          : "Assistant",
    },
    {
      name: "Gemini",
      hosts: ["gemini.google.com"],
      patterns: ["https://gemini.google.com/*"],
      turns: ["user-query, model-response", ".query-text, .model-response-text"],
      speaker: (el) =>
        String(el.tagName || "").toLowerCase() === "user-query" ||
        classOf(el).split(/\s+/).includes("query-text")
          ? "You"
          : "Assistant",
    },
    {
      name: "Grok",
      hosts: ["grok.com", "x.com"],
      // On X only the Grok pages are Grok's; the rest of X is not a chat.
      path: { "x.com": "/i/grok" },
      patterns: ["https://grok.com/*", "https://x.com/i/grok*"],
      turns: ['[class*="message-bubble"]', ".items-end, .items-start"],
      speaker: (el) => {
        if (classOf(el).includes("items-end")) return "You";
        const up = el.parentElement;
        return up && up.closest && up.closest(".items-end") ? "You" : "Assistant";
      },
    },
    {
      name: "DeepSeek",
      hosts: ["chat.deepseek.com"],
      patterns: ["https://chat.deepseek.com/*"],
      turns: ['[class*="_4f9bf79"], [class*="ds-markdown"]', ".fbb737a4"],
      speaker: (el) => (classOf(el).includes("fbb737a4") ? "You" : "Assistant"),
    },
    {
      name: "Mistral",
      hosts: ["chat.mistral.ai"],
      patterns: ["https://chat.mistral.ai/*"],
      turns: ["[data-message-author-role]", '[class*="message"]'],
      speaker: (el) => authorRole(el, false),
    },
    {
      name: "Copilot",
      hosts: ["github.com"],
      path: { "github.com": "/copilot" },
      patterns: ["https://github.com/copilot*"],
      turns: ['[data-testid="chat-message"]', '[class*="ChatMessage"]'],
      speaker: (el) =>
        el.querySelector('[data-testid="user-avatar"]') || classOf(el).includes("user")
          ? "You"
          : "Assistant",
    },
    {
      name: "Perplexity",
      hosts: ["www.perplexity.ai"],
      patterns: ["https://www.perplexity.ai/*"],
      turns: ['[data-testid="thread-item"]', ".prose"],
      speaker: () => "Exchange",
    },
  ];

  // The site of a page address, or null. Only https pages on an exact host
  // (and, where a host serves more than the assistant, under its path) count.
  function findSite(address) {
    let url;
    try {
      url = new URL(String(address));
    } catch {
      return null;
    }
    if (url.protocol !== "https:" || url.port !== "") return null;
    const host = url.hostname.toLowerCase();
    for (const site of SITES) {
      if (!site.hosts.includes(host)) continue;
      const prefix = site.path && site.path[host];
      if (prefix && !url.pathname.startsWith(prefix)) continue;
      return site;
    }
    return null;
  }

  const TITLE_TAIL =
    /^([\s\S]*)\s*[|\-\u2013]\s*(?:chatgpt|claude|gemini|perplexity|grok|deepseek|mistral|le chat|copilot|github)[\s\S]*$/i;

  // The conversation's title from the page title: the assistant's own name
  // after a separator at the end is dropped.
  function cleanTitle(pageTitle, siteName) {
    let t = String(pageTitle || "");
    const m = TITLE_TAIL.exec(t);
    if (m) t = m[1];
    t = t.trim();
    return t || (siteName || "Conversation") + " chat";
  }

  // Joins turns into the text the application stores: one block per run of
  // turns by the same speaker. Null when no turn is long enough to count.
  function joinTurns(turns) {
    const blocks = [];
    let last = null;
    for (const turn of turns) {
      const text = String(turn.text || "").trim();
      if (Array.from(text).length < MIN_TURN_CHARS) continue;
      const who = turn.speaker || "Exchange";
      if (who === last) {
        blocks[blocks.length - 1] += "\n" + text;
      } else {
        blocks.push(who + ":\n" + text);
        last = who;
      }
    }
    return blocks.length ? blocks.join("\n\n") : null;
  }

  // What the person sees of an element: its rendered text with its line
  // breaks; nothing for an element that is not rendered at all (whose
  // innerText would be its raw text).
  function visibleText(el) {
    if (typeof el.checkVisibility === "function" && !el.checkVisibility()) return "";
    return el.innerText;
  }

  // Reads the turns of a document with the given selectors: the first selector
  // that matches anything wins. `matched` is false when none matched at all
  // (a blank chat), `text` null when nothing readable was found.
  function readConversation(doc, site, selectors) {
    for (const selector of selectors || site.turns) {
      let found;
      try {
        found = doc.querySelectorAll(selector);
      } catch {
        continue;
      }
      if (!found || found.length === 0) continue;
      const turns = [];
      for (const el of found) turns.push({ speaker: site.speaker(el), text: visibleText(el) });
      return { matched: true, text: joinTurns(turns) };
    }
    return { matched: false, text: null };
  }

  // The override table fetched from Vorn's web site, reduced to what may be
  // used: for a known site name only, an own member whose `turnSelectors` is a
  // short array of short, non-empty texts. Anything else in the file is dropped,
  // so a bad or hostile file can do no more than fail to match.
  function cleanOverrides(table) {
    const out = {};
    if (!table || typeof table !== "object" || Array.isArray(table)) return out;
    for (const site of SITES) {
      if (!Object.prototype.hasOwnProperty.call(table, site.name)) continue;
      const entry = table[site.name];
      if (!entry || typeof entry !== "object" || Array.isArray(entry)) continue;
      if (!Object.prototype.hasOwnProperty.call(entry, "turnSelectors")) continue;
      const list = entry.turnSelectors;
      if (!Array.isArray(list) || list.length === 0 || list.length > MAX_OVERRIDE_SELECTORS) continue;
      const selectors = list.map((s) => (typeof s === "string" ? s.trim() : ""));
      if (selectors.some((s) => s.length === 0 || s.length > MAX_SELECTOR_CHARS)) continue;
      out[site.name] = selectors;
    }
    return out;
  }

  // The selectors to read a site with: its override when every selector of it
  // parses, else the compiled ones.
  function selectorsFor(site, overrides, isValidSelector) {
    const list = overrides && Object.prototype.hasOwnProperty.call(overrides, site.name)
      ? overrides[site.name]
      : null;
    if (!Array.isArray(list) || list.length === 0) return site.turns;
    for (const s of list) if (typeof s !== "string" || !isValidSelector(s)) return site.turns;
    return list;
  }

  function overridesFresh(fetchedAt, now) {
    return typeof fetchedAt === "number" && now >= fetchedAt && now - fetchedAt <= OVERRIDES_MAX_AGE_MS;
  }

  // What continuous capture does with one reading of the page. `state` holds
  // the page address, the length last sent and when it was sent.
  function newCaptureState(url) {
    return { url: String(url), lastLength: null, lastSentAt: null };
  }

  // "stale" (nothing readable: run the stale test), "same" (nothing new),
  // "wait" (sent too recently; the next change of the page tries again) or
  // "send" (the state now remembers this one).
  function captureStep(state, text, now) {
    if (text === null || text === undefined) return "stale";
    if (state.lastLength === text.length) return "same";
    if (state.lastSentAt !== null && now - state.lastSentAt < MIN_GAP_MS) return "wait";
    state.lastLength = text.length;
    state.lastSentAt = now;
    return "send";
  }

  // A new address in the same tab is another chat: whatever was sent for the
  // previous one says nothing about it, neither its length nor the time.
  function urlStep(state, url) {
    url = String(url);
    if (url === state.url) return false;
    state.url = url;
    state.lastLength = null;
    state.lastSentAt = null;
    return true;
  }

  // A known site whose turns cannot be found, although the page holds a lot of
  // text and a place to type, has probably been redesigned.
  function looksStale(page) {
    return Boolean(page.site) && (page.text === null || page.text === undefined) &&
      page.visibleChars > STALE_MIN_CHARS && Boolean(page.hasComposer);
  }

  function utcDay(ms) {
    return new Date(ms).toISOString().slice(0, 10);
  }

  // The service worker reports a stale site at most once per UTC day.
  function staleReportDue(lastReportedDay, now) {
    return lastReportedDay !== utcDay(now);
  }

  function chipWanted(status) {
    return Boolean(status) && status.running === true && Number.isSafeInteger(status.conversations) &&
      status.conversations > 0;
  }

  function chipLabel(status) {
    const n = status.conversations;
    let label = n + (n === 1 ? " conversation" : " conversations");
    const r = status.rules;
    if (Number.isSafeInteger(r) && r > 0) label += ", " + r + (r === 1 ? " rule you set" : " rules you set");
    return label;
  }

  const logic = {
    SITES, SETTLE_MS, QUIET_MS, MIN_GAP_MS, URL_POLL_MS, MIN_TURN_CHARS, STALE_MIN_CHARS,
    OVERRIDES_MAX_AGE_MS, STATUS_TIMEOUT_MS, READ_FAILED,
    findSite, cleanTitle, joinTurns, readConversation, cleanOverrides, selectorsFor, overridesFresh,
    newCaptureState, captureStep, urlStep, looksStale, utcDay, staleReportDue, chipWanted, chipLabel,
  };

  // --- In an assistant's tab ----------------------------------------------

  function startPage(L) {
    const site = L.findSite(location.href);
    let selectors = site ? site.turns : null;

    // The extension may be reloaded under a running page; its messages then
    // fail, and none of that is the person's concern.
    function tell(message) {
      try {
        return chrome.runtime.sendMessage(message).catch(() => undefined);
      } catch {
        return Promise.resolve(undefined);
      }
    }

    function isValidSelector(s) {
      try {
        document.createDocumentFragment().querySelector(s);
        return true;
      } catch {
        return false;
      }
    }

    function read() {
      return site ? L.readConversation(document, site, selectors) : { matched: false, text: null };
    }

    chrome.runtime.onMessage.addListener((message, sender, reply) => {
      if (sender.id !== chrome.runtime.id || !message || message.type !== "vorn:read") return false;
      if (!site) {
        reply({ ok: false });
        return false;
      }
      const got = read();
      if (got.text === null) reply({ ok: false, error: L.READ_FAILED });
      else reply({ ok: true, source: site.name, title: L.cleanTitle(document.title, site.name), url: location.href, text: got.text });
      return false;
    });

    if (!site) return;

    function staleTest(text) {
      const body = document.body;
      const page = {
        site,
        text,
        visibleChars: body ? (body.innerText || "").length : 0,
        hasComposer: Boolean(document.querySelector(
          'textarea:not([disabled]):not([readonly]), [contenteditable]:not([contenteditable="false"])')),
      };
      if (L.looksStale(page)) tell({ type: "vorn:stale", source: site.name });
    }

    const state = L.newCaptureState(location.href);
    let quiet = null;

    function onQuiet() {
      quiet = null;
      const got = read();
      const step = L.captureStep(state, got.text, Date.now());
      if (step === "stale") staleTest(got.text);
      if (step !== "send") return;
      tell({
        type: "vorn:capture",
        payload: {
          source: site.name,
          title: L.cleanTitle(document.title, site.name),
          url: location.href,
          text: got.text,
          capturedAt: Date.now(),
        },
      });
    }

    function restartQuiet() {
      if (quiet !== null) clearTimeout(quiet);
      quiet = setTimeout(onQuiet, L.QUIET_MS);
    }

    function startCapture() {
      const body = document.body || document.documentElement;
      new MutationObserver(restartQuiet).observe(body, { childList: true, subtree: true, characterData: true });
      setInterval(() => {
        if (L.urlStep(state, location.href)) restartQuiet();
      }, L.URL_POLL_MS);
      // A chat that finished loading before the watch began changes no more
      // until the person types; it is read once the page has been quiet too.
      restartQuiet();
    }

    async function maybeShowChip() {
      const key = "dismissed:" + location.hostname;
      const stored = await chrome.storage.local.get(key).catch(() => ({}));
      if (stored[key] === true) return;
      if (read().matched) return;
      const status = await tell({ type: "vorn:status" });
      if (!L.chipWanted(status)) return;
      showChip(L.chipLabel(status), key);
      tell({ type: "vorn:opened", source: site.name });
    }

    function showChip(label, dismissKey) {
      const host = document.createElement("vorn-chip");
      host.style.cssText = "all: initial; position: fixed; right: 20px; bottom: 96px; z-index: 2147483647;";
      const shadow = host.attachShadow({ mode: "closed" });
      const style = document.createElement("style");
      style.textContent = CHIP_CSS;
      const chip = document.createElement("div");
      chip.className = "chip";
      chip.setAttribute("role", "button");
      chip.setAttribute("tabindex", "0");
      chip.setAttribute("aria-label", "Bring a previous conversation into this one with Vorn");
      const dot = document.createElement("span");
      dot.className = "dot";
      const text = document.createElement("span");
      text.className = "label";
      text.textContent = label;
      const close = document.createElement("button");
      close.className = "close";
      close.type = "button";
      close.textContent = "\u00d7";
      close.setAttribute("aria-label", "Dismiss Vorn here");
      close.title = "Dismiss Vorn here";
      chip.append(dot, text, close);
      shadow.append(style, chip);

      const open = () => tell({ type: "vorn:open" });
      chip.addEventListener("click", (e) => {
        if (e.target !== close) open();
      });
      chip.addEventListener("keydown", (e) => {
        if (e.target !== chip) return;
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          open();
        }
      });
      close.addEventListener("click", (e) => {
        e.stopPropagation();
        chrome.storage.local.set({ [dismissKey]: true }).catch(() => undefined);
        host.remove();
      });
      // Beside the body, not in it: the chip is no change of the conversation.
      document.documentElement.append(host);
    }

    async function loadOverrides() {
      const table = await tell({ type: "vorn:sources" });
      selectors = L.selectorsFor(site, L.cleanOverrides(table), isValidSelector);
    }

    setTimeout(async () => {
      await loadOverrides();
      maybeShowChip();
      startCapture();
    }, L.SETTLE_MS);
  }

  const CHIP_CSS = `
    .chip { display: inline-flex; align-items: center; gap: 8px; padding: 8px 8px 8px 12px;
      border-radius: 999px; background: #111827; color: #f9fafb; cursor: pointer;
      font: 500 13px/1.2 system-ui, -apple-system, "Segoe UI", sans-serif;
      box-shadow: 0 6px 20px rgba(0, 0, 0, 0.25); user-select: none; }
    .chip:focus-visible { outline: 2px solid #818cf8; outline-offset: 2px; }
    .dot { width: 8px; height: 8px; border-radius: 50%; background: #818cf8; flex: none; }
    .close { all: unset; width: 20px; height: 20px; border-radius: 50%; text-align: center;
      line-height: 20px; font-size: 15px; color: #9ca3af; cursor: pointer; }
    .close:hover, .close:focus-visible { color: #f9fafb; background: rgba(255, 255, 255, 0.12); }
  `;

  if (typeof module === "object" && module && module.exports) {
    module.exports = logic;
    return;
  }
  root.vornLogic = logic;
  const inPage = typeof document !== "undefined" && typeof location !== "undefined" &&
    typeof chrome !== "undefined" && chrome.runtime && chrome.runtime.id;
  if (inPage) startPage(logic);
})(globalThis);
