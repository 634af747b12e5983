// The extension's logic without a browser: titles, blocks, site matching, the
// capture state (quiet page, gap, switching chats), the stale report, the
// override guard, the chip's texts, and the service worker's checks of what a
// page script sends.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const L = require("../content.js");
const B = require("../background.js");

const site = (name) => L.SITES.find((s) => s.name === name);

test("turns become one block per run of the same speaker", () => {
  const cases = [
    {
      why: "text, code, text from the assistant are one Assistant block",
      turns: [
        { speaker: "You", text: "  How do I retry?  " },
        { speaker: "Assistant", text: "Use a queue." },
        { speaker: "Assistant", text: "queue.push(job)" },
        { speaker: "Assistant", text: "Then drain it." },
      ],
      want: "You:\nHow do I retry?\n\nAssistant:\nUse a queue.\nqueue.push(job)\nThen drain it.",
    },
    {
      why: "a one-character node is skipped and does not split a run",
      turns: [
        { speaker: "Assistant", text: "First part" },
        { speaker: "You", text: " x " },
        { speaker: "Assistant", text: "Second part" },
      ],
      want: "Assistant:\nFirst part\nSecond part",
    },
    {
      why: "two characters count, even as one emoji pair",
      turns: [{ speaker: "You", text: "ok" }, { speaker: "Assistant", text: "\u{1F44D}\u{1F44D}" }],
      want: "You:\nok\n\nAssistant:\n\u{1F44D}\u{1F44D}",
    },
    {
      why: "a single astral character is one character",
      turns: [{ speaker: "You", text: "\u{1F44D}" }],
      want: null,
    },
    {
      why: "no speaker is an Exchange",
      turns: [{ text: "Question and answer" }, { speaker: "Exchange", text: "Another one" }],
      want: "Exchange:\nQuestion and answer\nAnother one",
    },
    { why: "no turns is no conversation, not an empty one", turns: [], want: null },
    { why: "only blank turns is no conversation", turns: [{ speaker: "You", text: "   \n " }], want: null },
  ];
  for (const c of cases) assert.equal(L.joinTurns(c.turns), c.want, c.why);
});

test("page titles lose the assistant's name at their end", () => {
  const cases = [
    ["Fixing the flaky uploader test - Claude", "Claude", "Fixing the flaky uploader test"],
    ["Retry queue | ChatGPT", "ChatGPT", "Retry queue"],
    ["Retry queue|chatgpt", "ChatGPT", "Retry queue"],
    ["Plan \u2013 Le Chat", "Mistral", "Plan"],
    ["Notes - GitHub Copilot", "Copilot", "Notes"],
    ["Compare ChatGPT - Claude answers - Gemini", "Gemini", "Compare ChatGPT - Claude answers"],
    ["Self-hosting guide", "Claude", "Self-hosting guide"],
    ["  Spaces around  ", "Grok", "Spaces around"],
    ["Claude", "Claude", "Claude"],
    [" - Claude", "Claude", "Claude chat"],
    ["", "Perplexity", "Perplexity chat"],
    ["", undefined, "Conversation chat"],
  ];
  for (const [title, name, want] of cases) assert.equal(L.cleanTitle(title, name), want, title);
});

test("a page belongs to a site by its exact host (and path where a host serves more)", () => {
  const cases = [
    ["https://chatgpt.com/c/123", "ChatGPT"],
    ["https://chat.openai.com/", "ChatGPT"],
    ["https://claude.ai/new", "Claude"],
    ["https://CLAUDE.AI/chat/x", "Claude"],
    ["https://gemini.google.com/app", "Gemini"],
    ["https://grok.com/chat/1", "Grok"],
    ["https://x.com/i/grok?conversation=1", "Grok"],
    ["https://x.com/home", null],
    ["https://chat.deepseek.com/a/chat/s/1", "DeepSeek"],
    ["https://chat.mistral.ai/chat/1", "Mistral"],
    ["https://github.com/copilot/c/1", "Copilot"],
    ["https://github.com/someone/repo", null],
    ["https://www.perplexity.ai/search/1", "Perplexity"],
    ["http://claude.ai/new", null],
    ["https://claude.ai:8443/new", null],
    ["https://claude.ai.example.net/", null],
    ["https://evil.example/claude.ai", null],
    ["https://notclaude.ai/", null],
    ["not a url", null],
    [undefined, null],
  ];
  for (const [url, want] of cases) {
    const got = L.findSite(url);
    assert.equal(got ? got.name : null, want, String(url));
  }
});

test("the manifest injects the page script exactly where a site matches", () => {
  const manifest = require("../manifest.json");
  const patterns = L.SITES.flatMap((s) => s.patterns);
  assert.equal(patterns.length, 10);
  assert.deepEqual([...manifest.content_scripts[0].matches].sort(), [...patterns].sort());
  assert.deepEqual([...manifest.host_permissions].sort(), [...patterns, "http://127.0.0.1/*"].sort());
  for (const p of patterns) {
    const sample = p.replace(/\*$/, "") + (p.endsWith("/*") ? "chat" : "");
    assert.ok(L.findSite(sample), "a page under " + p + " has a site");
  }
  assert.equal(manifest.name, "Vorn");
  assert.equal(manifest.version, "0.1.0");
  assert.equal(manifest.action.default_title, "Send this conversation to Vorn");
  assert.equal(
    manifest.description,
    "Reads the conversation you are already looking at, so Vorn can hand it to another assistant. Nothing is uploaded.",
  );
});

test("continuous capture: same length, the gap, and switching chats", () => {
  const t0 = 1_000_000;
  const state = L.newCaptureState("https://claude.ai/chat/a");
  assert.equal(L.captureStep(state, "You:\nhello", t0), "send");
  assert.equal(L.captureStep(state, "You:\nhello", t0 + 60_000), "same", "an unchanged chat is not sent again");

  // A chat that grows twice within 15 s is sent once; the second growth goes
  // out only when a later change of the page is read after the gap.
  assert.equal(L.captureStep(state, "You:\nhello\nmore", t0 + 70_000), "send");
  assert.equal(L.captureStep(state, "You:\nhello\nmore and more", t0 + 74_000), "wait");
  assert.equal(L.captureStep(state, "You:\nhello\nmore and more", t0 + 84_999), "wait");
  assert.equal(L.captureStep(state, "You:\nhello\nmore and more", t0 + 85_000), "send");

  // Another chat in the same tab is sent once quiet, though shorter and
  // though the previous chat went out a moment ago.
  assert.equal(L.urlStep(state, "https://claude.ai/chat/a"), false);
  assert.equal(L.urlStep(state, "https://claude.ai/chat/b"), true);
  assert.equal(L.captureStep(state, "You:\nhi", t0 + 86_000), "send");

  assert.equal(L.captureStep(state, null, t0 + 200_000), "stale", "nothing readable goes to the stale test");
  assert.equal(state.lastLength, "You:\nhi".length, "a stale reading keeps what was sent");
});

test("the stale test wants a known site, no turns, a long page and a composer", () => {
  const base = { site: site("Claude"), text: null, visibleChars: 2001, hasComposer: true };
  assert.equal(L.looksStale(base), true);
  assert.equal(L.looksStale({ ...base, site: null }), false);
  assert.equal(L.looksStale({ ...base, text: "You:\nhi" }), false);
  assert.equal(L.looksStale({ ...base, visibleChars: 2000 }), false);
  assert.equal(L.looksStale({ ...base, hasComposer: false }), false);
});

test("a stale site is reported at most once per UTC day", () => {
  const day = Date.UTC(2026, 2, 14, 0, 0, 0);
  assert.equal(L.utcDay(day + 5), "2026-03-14");
  assert.equal(L.staleReportDue(undefined, day), true);
  assert.equal(L.staleReportDue("2026-03-14", day), false);
  assert.equal(L.staleReportDue("2026-03-14", day + 86_399_999), false);
  assert.equal(L.staleReportDue("2026-03-14", day + 86_400_000), true, "next UTC day");
  assert.equal(L.staleReportDue("2026-03-13", day - 1), false, "the last millisecond of the day before");
});

test("selector overrides: only well-formed entries for known sites, else compiled", () => {
  const valid = (s) => !s.includes("((");
  const claude = site("Claude");
  const cases = [
    { why: "a good entry replaces the site's selectors", table: { Claude: { turnSelectors: [".turn", ".msg"] } }, want: [".turn", ".msg"] },
    { why: "selectors are trimmed", table: { Claude: { turnSelectors: ["  .turn "] } }, want: [".turn"] },
    { why: "another site's entry leaves Claude alone", table: { ChatGPT: { turnSelectors: [".x"] } }, want: claude.turns },
    { why: "a text is not an array", table: { Claude: { turnSelectors: ".turn" } }, want: claude.turns },
    { why: "an empty array", table: { Claude: { turnSelectors: [] } }, want: claude.turns },
    { why: "a number among the selectors", table: { Claude: { turnSelectors: [".turn", 3] } }, want: claude.turns },
    { why: "an empty selector", table: { Claude: { turnSelectors: [".turn", " "] } }, want: claude.turns },
    { why: "an overlong selector", table: { Claude: { turnSelectors: ["a".repeat(513)] } }, want: claude.turns },
    { why: "too many selectors", table: { Claude: { turnSelectors: Array(9).fill(".t") } }, want: claude.turns },
    { why: "a selector that does not parse", table: { Claude: { turnSelectors: [".ok", "div(("] } }, want: claude.turns },
    { why: "an entry that is an array", table: { Claude: [".turn"] }, want: claude.turns },
    { why: "a table that is an array", table: [{ turnSelectors: [".turn"] }], want: claude.turns },
    { why: "no table", table: null, want: claude.turns },
    { why: "a text", table: "Claude", want: claude.turns },
    {
      why: "an inherited turnSelectors is not the entry's own",
      table: { Claude: Object.create({ turnSelectors: [".evil"] }) },
      want: claude.turns,
    },
  ];
  for (const c of cases) assert.deepEqual(L.selectorsFor(claude, L.cleanOverrides(c.table), valid), c.want, c.why);

  const proto = L.cleanOverrides(JSON.parse('{"__proto__":{"turnSelectors":[".evil"]},"constructor":{"turnSelectors":[".evil"]}}'));
  assert.deepEqual(Object.keys(proto), [], "no names but the sites' are read");
  const many = L.cleanOverrides({ Claude: { turnSelectors: [".a"] }, Gemini: { turnSelectors: [".b"] }, Other: {} });
  assert.deepEqual(many, { Claude: [".a"], Gemini: [".b"] });
});

test("the override cache is fresh for 12 hours and never from the future", () => {
  const now = 1_700_000_000_000;
  assert.equal(L.overridesFresh(now - 43_200_000, now), true);
  assert.equal(L.overridesFresh(now - 43_200_001, now), false);
  assert.equal(L.overridesFresh(now + 1, now), false);
  assert.equal(L.overridesFresh(undefined, now), false);
  assert.equal(L.overridesFresh("1700000000000", now), false);
});

test("the chip shows when Vorn runs and holds conversations, with counted texts", () => {
  const cases = [
    [{ running: true, conversations: 1, rules: 0 }, "1 conversation"],
    [{ running: true, conversations: 12, rules: 1 }, "12 conversations, 1 rule you set"],
    [{ running: true, conversations: 2, rules: 3 }, "2 conversations, 3 rules you set"],
    [{ running: true, conversations: 0, rules: 3 }, null],
    [{ running: false, conversations: 5, rules: 0 }, null],
    [{ running: "true", conversations: 5, rules: 0 }, null],
    [{ running: true, conversations: "5", rules: 0 }, null],
    [{ running: true, conversations: 1.5, rules: 0 }, null],
    [null, null],
    [undefined, null],
  ];
  for (const [status, want] of cases) {
    assert.equal(L.chipWanted(status) ? L.chipLabel(status) : null, want, JSON.stringify(status));
  }
});

test("the service worker takes page messages only from a top frame of an assistant, in its own name", () => {
  const id = "abcdefghijklmnopabcdefghijklmnop";
  const tab = { id: 7, url: "https://claude.ai/chat/1" };
  const from = (over) => ({ id, tab, frameId: 0, url: "https://claude.ai/chat/1", ...over });
  assert.equal(B.senderSite(from({}), id).name, "Claude");
  assert.equal(B.senderSite(from({ frameId: 3 }), id), null, "a subframe");
  assert.equal(B.senderSite(from({ id: "another" }), id), null, "another extension");
  assert.equal(B.senderSite(from({ tab: undefined }), id), null, "not from a tab");
  assert.equal(B.senderSite(from({ url: "https://example.com/" }), id), null, "not an assistant");
  assert.equal(B.senderSite(undefined, id), null);

  const claude = site("Claude");
  const payload = { source: "Claude", title: "T", url: "https://claude.ai/chat/1", text: "You:\nhi", capturedAt: 5 };
  assert.deepEqual(B.conversationBody(claude, payload, 9), {
    source: "Claude", title: "T", url: "https://claude.ai/chat/1", text: "You:\nhi", capturedAt: 5,
  });
  assert.deepEqual(Object.keys(B.conversationBody(claude, payload, 9)), ["source", "title", "url", "text", "capturedAt"]);
  const refused = [
    { ...payload, source: "ChatGPT" },
    { ...payload, url: "https://chatgpt.com/c/1" },
    { ...payload, url: "https://claude.ai.example.net/" },
    { ...payload, text: "" },
    { ...payload, text: 42 },
    null,
  ];
  for (const p of refused) assert.equal(B.conversationBody(claude, p, 9), null, JSON.stringify(p));
  assert.equal(B.conversationBody(claude, { ...payload, capturedAt: -1 }, 9).capturedAt, 9);
  assert.equal(B.conversationBody(claude, { ...payload, title: undefined }, 9).title, "Claude chat");
});

test("the toolbar button says what went wrong", () => {
  const tab = { id: 1, url: "https://claude.ai/chat/1" };
  const ok = { ok: true, source: "Claude", title: "T", url: "https://claude.ai/chat/1", text: "You:\nhi" };
  assert.deepEqual(B.toolbarReading(undefined, undefined, 5), { error: "No active tab." });
  assert.deepEqual(B.toolbarReading(tab, undefined, 5), {
    error: "This page is not a supported assistant, or needs a reload.",
  });
  assert.deepEqual(B.toolbarReading(tab, { ok: false }, 5), { error: "Nothing to read on this page." });
  assert.deepEqual(B.toolbarReading(tab, { ok: false, error: L.READ_FAILED }, 5), { error: L.READ_FAILED });
  assert.deepEqual(B.toolbarReading(tab, ok, 5).body, { source: "Claude", title: "T", url: ok.url, text: ok.text, capturedAt: 5 });
  assert.deepEqual(B.toolbarReading({ ...tab, url: "https://chatgpt.com/c/1" }, ok, 5), {
    error: "Nothing to read on this page.",
  }, "an answer in another site's name");
  assert.equal(B.refusedMessage(400), "Vorn refused it (400).");
  assert.equal(B.NOT_RUNNING, "Vorn is not running. Open it and try again.");
});

test("the badge stays its full time after the last press, however close the presses", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const badge = [];
  globalThis.chrome = {
    action: {
      setBadgeText: ({ text }) => badge.push(text),
      setBadgeBackgroundColor: () => undefined,
    },
  };
  t.after(() => delete globalThis.chrome);
  const shown = () => badge[badge.length - 1];
  B.showBadge(true);
  assert.equal(shown(), "\u2713");
  // Pressed again 2 s later, failing this time.
  t.mock.timers.tick(2000);
  const log = t.mock.method(console, "log", () => undefined);
  B.showBadge(false, "Vorn is not running. Open it and try again.");
  assert.equal(shown(), "!");
  assert.deepEqual(log.mock.calls[0].arguments, ["[Vorn]", "Vorn is not running. Open it and try again."]);
  t.mock.timers.tick(B.BADGE_MS - 1);
  assert.equal(shown(), "!", "the first press's time is no longer the badge's");
  t.mock.timers.tick(1);
  assert.equal(shown(), "", "cleared its full time after the last press");
  assert.deepEqual(badge, ["\u2713", "!", ""], "cleared once");
});

test("the status request gets the extension's origin, and nothing else does", () => {
  const rule = B.originRule("chrome-extension://abc", "abc");
  assert.equal(rule.action.requestHeaders[0].value, "chrome-extension://abc");
  assert.equal(rule.condition.urlFilter, "|" + B.BRIDGE + "/status");
  assert.equal(B.BRIDGE, "http://127.0.0.1:17872");
  assert.deepEqual(rule.condition.tabIds, [-1], "never a request of a tab");
  assert.deepEqual(rule.condition.initiatorDomains, ["abc"]);
  assert.deepEqual(rule.condition.requestMethods, ["get"]);
});
