// Vorn's service worker. Every request to the Vorn application goes out from
// here: the bridge answers only an extension's origin, and an assistant's page
// may forbid connections to the loopback address, so the page script asks and
// this worker posts. It also runs the toolbar button, which sends the
// conversation of the active tab at once and shows the outcome on the badge.
//
// What a page script sends is checked against the tab it came from: a
// message is taken only from a top frame of one of the assistant sites, and
// only under that site's name, so no page can post in another site's name.

/* global importScripts, vornLogic */
"use strict";

// Values of the build: the bridge's address, and Vorn's public web site, which
// serves the selector overrides (none: the compiled selectors are used).
const BRIDGE = "http://127.0.0.1:17872";
const WEB_ORIGIN = "";

const TIMEOUT_MS = 4000;
const BADGE_MS = 2500;

const L = typeof module === "object" && module.exports ? require("./content.js") : (importScripts("content.js"), vornLogic);

const NO_TAB = "No active tab.";
const NO_PAGE_SCRIPT = "This page is not a supported assistant, or needs a reload.";
const NOTHING = "Nothing to read on this page.";
const NOT_RUNNING = "Vorn is not running. Open it and try again.";

// The site a message's sender belongs to, or null when the sender is not a
// top frame of an assistant's page in a tab of this browser.
function senderSite(sender, extensionId) {
  if (!sender || sender.id !== extensionId || !sender.tab || sender.frameId !== 0) return null;
  return L.findSite(sender.url);
}

// The body of "/conversation" built from what a page script sent, or null
// when it does not hold together: another site's name, an address outside the
// site, a missing text.
function conversationBody(site, payload, now) {
  if (!site || !payload || typeof payload !== "object") return null;
  if (payload.source !== site.name) return null;
  if (typeof payload.url !== "string" || L.findSite(payload.url) !== site) return null;
  if (typeof payload.text !== "string" || payload.text.length === 0) return null;
  const title = typeof payload.title === "string" ? payload.title : L.cleanTitle("", site.name);
  const at = Number.isSafeInteger(payload.capturedAt) && payload.capturedAt >= 0 ? payload.capturedAt : now;
  return { source: site.name, title, url: payload.url, text: payload.text, capturedAt: at };
}

// The toolbar's reading of the active tab: the body to post, or the message to
// show. `answer` is what the page script replied (undefined: none replied).
function toolbarReading(tab, answer, now) {
  if (!tab) return { error: NO_TAB };
  if (answer === undefined || answer === null) return { error: NO_PAGE_SCRIPT };
  if (!answer.ok) return { error: typeof answer.error === "string" && answer.error ? answer.error : NOTHING };
  const body = conversationBody(L.findSite(tab.url), { ...answer, capturedAt: now }, now);
  return body ? { body } : { error: NOTHING };
}

function refusedMessage(status) {
  return "Vorn refused it (" + status + ").";
}

// One request to the bridge; resolves to the response, or null when it could
// not be made or took longer than `timeoutMs`.
async function bridge(path, init, timeoutMs) {
  try {
    return await fetch(BRIDGE + path, { ...init, signal: AbortSignal.timeout(timeoutMs) });
  } catch {
    return null;
  }
}

function post(path, body, timeoutMs = TIMEOUT_MS) {
  return bridge(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }, timeoutMs);
}

// The bridge serves only requests that name an extension's origin, and
// Chromium sends no Origin header with an extension's GET to an address the
// extension holds a host permission for (a POST carries one). This session
// rule adds the extension's own origin to its own status requests: only GETs
// of that address made outside any tab and started by this extension, so no
// page's request is ever given it.
function originRule(extensionOrigin, extensionId) {
  return {
    id: 1,
    priority: 1,
    action: {
      type: "modifyHeaders",
      requestHeaders: [{ header: "origin", operation: "set", value: extensionOrigin }],
    },
    condition: {
      urlFilter: "|" + BRIDGE + "/status",
      requestMethods: ["get"],
      resourceTypes: ["xmlhttprequest"],
      tabIds: [-1],
      initiatorDomains: [extensionId],
    },
  };
}

let originRuleReady = null;

function ensureOriginRule() {
  if (!originRuleReady) {
    const rule = originRule(self.location.origin, chrome.runtime.id);
    originRuleReady = chrome.declarativeNetRequest
      .updateSessionRules({ removeRuleIds: [rule.id], addRules: [rule] })
      .catch(() => undefined);
  }
  return originRuleReady;
}

async function bridgeStatus() {
  await ensureOriginRule();
  const res = await bridge("/status", { method: "GET", cache: "no-store" }, L.STATUS_TIMEOUT_MS);
  if (!res || !res.ok) return null;
  try {
    const s = await res.json();
    return { running: s.running === true, conversations: s.conversations, rules: s.rules };
  } catch {
    return null;
  }
}

async function reportStale(site) {
  const key = "stale:" + site.name;
  const now = Date.now();
  const stored = await chrome.storage.local.get(key);
  if (!L.staleReportDue(stored[key], now)) return;
  await chrome.storage.local.set({ [key]: L.utcDay(now) });
  await post("/stale", { source: site.name });
}

// The override table, from the cache while it is fresh, else from the web
// site (never from the browser's cache). Null: use the compiled selectors.
async function overrideTable() {
  const now = Date.now();
  const cached = await chrome.storage.local.get(["sources", "sourcesAt"]);
  if (L.overridesFresh(cached.sourcesAt, now)) return cached.sources;
  if (!WEB_ORIGIN) return null;
  try {
    const res = await fetch(WEB_ORIGIN + "/extension/sources.json", {
      cache: "no-store",
      credentials: "omit",
      signal: AbortSignal.timeout(TIMEOUT_MS),
    });
    if (!res.ok) return null;
    const table = await res.json();
    await chrome.storage.local.set({ sources: table, sourcesAt: now });
    return table;
  } catch {
    return null;
  }
}

// The badge shows the last outcome for BADGE_MS after it was set. One timer,
// started again by each outcome: a second press within that time keeps its
// own badge for the whole time, not cleared by the first press's timer.
let badgeTimer = null;

function showBadge(ok, message) {
  chrome.action.setBadgeText({ text: ok ? "\u2713" : "!" });
  chrome.action.setBadgeBackgroundColor({ color: ok ? "#4F46E5" : "#C2410C" });
  if (!ok) console.log("[Vorn]", message);
  clearTimeout(badgeTimer);
  badgeTimer = setTimeout(() => {
    badgeTimer = null;
    chrome.action.setBadgeText({ text: "" });
  }, BADGE_MS);
}

async function sendActiveTab() {
  const [tab] = await chrome.tabs.query({ active: true, currentWindow: true });
  let answer;
  if (tab && tab.id !== undefined) {
    answer = await chrome.tabs.sendMessage(tab.id, { type: "vorn:read" }, { frameId: 0 }).catch(() => undefined);
  }
  const reading = toolbarReading(tab, answer, Date.now());
  if (reading.error) return showBadge(false, reading.error);
  const res = await post("/conversation", reading.body);
  if (!res) return showBadge(false, NOT_RUNNING);
  if (!res.ok) return showBadge(false, refusedMessage(res.status));
  showBadge(true);
}

// Page script messages. Everything but the status and the override table is
// fire-and-forget: the application may simply not be running.
function onPageMessage(message, sender, reply) {
  const site = senderSite(sender, chrome.runtime.id);
  if (!site || !message || typeof message.type !== "string") return false;
  switch (message.type) {
    case "vorn:capture": {
      const body = conversationBody(site, message.payload, Date.now());
      if (body) post("/conversation", body);
      return false;
    }
    case "vorn:stale":
      if (message.source === site.name) reportStale(site).catch(() => undefined);
      return false;
    case "vorn:open":
      post("/open", { source: null });
      return false;
    case "vorn:opened":
      if (message.source === site.name) post("/opened", { source: site.name });
      return false;
    case "vorn:status":
      bridgeStatus().then(reply, () => reply(null));
      return true;
    case "vorn:sources":
      overrideTable().then(reply, () => reply(null));
      return true;
    default:
      return false;
  }
}

if (typeof module === "object" && module.exports) {
  module.exports = { BRIDGE, BADGE_MS, originRule, senderSite, conversationBody, toolbarReading, refusedMessage, showBadge, NO_TAB, NO_PAGE_SCRIPT, NOTHING, NOT_RUNNING };
} else {
  ensureOriginRule();
  chrome.action.onClicked.addListener(() => {
    sendActiveTab().catch((e) => showBadge(false, String(e)));
  });
  chrome.runtime.onMessage.addListener(onPageMessage);
}
