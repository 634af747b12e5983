// The assistant window's page scripts in Debian's Chromium (playwright-core,
// no browser download), on pages shaped like each assistant's conversation
// page, served at the assistants' own addresses. The capture script's channel
// is a stand-in that records what it is sent; every timing runs on the page's
// fake clock. The scripts are filled in the way the application fills them.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const SCRIPTS = path.resolve(__dirname, "../..");
const FIXTURES = path.join(__dirname, "fixtures");
const CHROMIUM = process.env.VORN_CHROMIUM || "/usr/bin/chromium";
const skip = fs.existsSync(CHROMIUM) ? false : "needs " + CHROMIUM;
const START = Date.UTC(2025, 4, 1, 9, 0, 0);

const template = (name) => fs.readFileSync(path.join(SCRIPTS, name), "utf8");
// As the application does: the placeholder's first appearance, replaced by a
// JSON string literal (a function, so "$&" in a text stays as it is).
const captureScript = (source) => template("capture_script.js").replace("__VORN_SOURCE__", () => JSON.stringify(source));
const carryScript = (text) => template("carry_script.js").replace("__VORN_TEXT__", () => JSON.stringify(text));
const popupShim = () => template("popup_shim.js");

const PAGES = {
  chatgpt: { url: "https://chatgpt.com/c/6650f0c2-lisbon", fixture: "chatgpt-chat.html" },
  "claude-web": { url: "https://claude.ai/chat/3f1c9a", fixture: "claude-chat.html" },
  gemini: { url: "https://gemini.google.com/app/8d1e", fixture: "gemini-chat.html" },
  grok: { url: "https://grok.com/chat/5b2e", fixture: "grok-chat.html" },
  deepseek: { url: "https://chat.deepseek.com/a/chat/s/9d2e", fixture: "deepseek-chat.html" },
};

let browser;

before(async () => {
  if (skip) return;
  const { chromium } = require("playwright-core");
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--no-first-run"],
  });
});

after(async () => {
  if (browser) await browser.close();
});

// Opens `url` showing the fixture (every other address answers a plain page),
// with the page's clock stopped at START.
async function open(url, fixture, { source = null, channel = true, shim = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
  await context.route("**/*", (route) => {
    const address = route.request().url();
    const body = address === url && fixture
      ? fs.readFileSync(path.join(FIXTURES, fixture))
      : "<!doctype html><title>Elsewhere</title><body><p>Elsewhere</p></body>";
    return route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body });
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.clock.install({ time: START - 10_000 });
  await page.clock.pauseAt(START);
  if (channel) {
    await page.addInitScript(() => {
      window.__sent = [];
      window.webkit = { messageHandlers: { vornCapture: {
        postMessage: (message) => window.__sent.push({ at: Date.now(), message }),
      } } };
    });
  }
  if (shim) await page.addInitScript(popupShim());
  if (source) await page.addInitScript(captureScript(source));
  await page.goto(url);
  return {
    page,
    problems,
    // What the capture script sent so far: the time (ms after START) and the record.
    sent: () => page.evaluate(() => (window.__sent || []).map((s) => ({ at: s.at, ...JSON.parse(s.message) })))
      .then((list) => list.map((s) => ({ ...s, at: s.at - START }))),
    run: (ms) => page.clock.runFor(ms),
    close: () => context.close(),
  };
}

const openChat = (source, options = {}) => open(PAGES[source].url, PAGES[source].fixture, { source, ...options });
const addTurn = (tab, html) => tab.page.evaluate((h) => document.getElementById("thread").insertAdjacentHTML("beforeend", h), html);

describe("capture script", { skip }, () => {
  test("reads each assistant's page by its selectors and roles, merging a speaker's parts", async () => {
    const want = {
      chatgpt: "You:\nPlan three days in Lisbon, slow pace.\n\nAssistant:\nDay one: Alfama, the castle, a long lunch.\nDay two: Belém and the river.\n\nYou:\nAnd if it rains?\n\nAssistant:\nMuseums: Gulbenkian, tiles.",
      "claude-web": "You:\nWhy does the uploader test fail on CI only?\n\nExchange:\nIt races the retry timer.\nawait clock.tick(1000);\n\nYou:\nThanks.",
      gemini: "You:\nSummarise the heat island paper\n\nAssistant:\nCities run 1 to 3 degrees warmer than their surroundings.\n\nYou:\nSources?\n\nAssistant:\nOke, 1982.",
      grok: "You:\nDraft our launch email\n\nExchange:\nSubject: Meet Vorn\nBody: one memory for every AI.",
      deepseek: "Exchange:\nWhy is my query slow?\nThe join has no index.",
    };
    const titles = {
      chatgpt: "Lisbon in three days - ChatGPT", "claude-web": "Fixing the flaky uploader test - Claude",
      gemini: "Gemini", grok: "Launch email - Grok", deepseek: "DeepSeek - Into the Unknown",
    };
    for (const source of Object.keys(PAGES)) {
      const tab = await openChat(source);
      await tab.run(5000);
      const sent = await tab.sent();
      assert.equal(sent.length, 1, source);
      assert.deepEqual(
        { source: sent[0].source, title: sent[0].title, url: sent[0].url, text: sent[0].text },
        { source, title: titles[source], url: PAGES[source].url, text: want[source] },
        source,
      );
      assert.deepEqual(tab.problems, [], source);
      await tab.close();
    }
  });

  test("a page whose turns match no selector, or an assistant without selectors, sends nothing", async () => {
    const blank = await open("https://chatgpt.com/", "nothing.html", { source: "chatgpt" });
    const other = await open(PAGES.chatgpt.url, PAGES.chatgpt.fixture, { source: "copilot" });
    for (const tab of [blank, other]) {
      await tab.run(20_000);
      assert.deepEqual(await tab.sent(), []);
      assert.deepEqual(tab.problems, []);
      await tab.close();
    }
  });

  test("without the application's channel (a provider's sign-in page) it stays silent", async () => {
    const tab = await openChat("chatgpt", { channel: false });
    await tab.run(20_000);
    assert.deepEqual(tab.problems, []);
    assert.equal(await tab.page.evaluate(() => typeof window.__sent), "undefined");
    await tab.close();
  });

  test("sends 4 s after the page went quiet, and an unchanged length never again", async () => {
    const tab = await openChat("chatgpt");
    // The thread is drawn at 10 ms; quiet from then on.
    await tab.run(4005);
    assert.deepEqual(await tab.sent(), []);
    await tab.run(10);
    assert.deepEqual((await tab.sent()).map((s) => s.at), [4010]);

    // Every change restarts the wait: changes each second for 10 s send nothing meanwhile.
    await tab.run(20_000);
    for (let i = 0; i < 10; i++) {
      await addTurn(tab, `<div data-message-author-role="user">turn ${i}</div>`);
      await tab.run(1000);
    }
    assert.equal((await tab.sent()).length, 1);
    await tab.run(3000);
    const sent = await tab.sent();
    // 4015 ms had passed; the last change came 9 s after the first.
    assert.deepEqual(sent.map((s) => s.at), [4010, 4015 + 20_000 + 9000 + 4000]);
    assert.match(sent[1].text, /You:\nAnd if it rains\?\n\nAssistant:\nMuseums: Gulbenkian, tiles\.\n\nYou:\nturn 0\nturn 1/);

    // A change that leaves the text's length as it was sends nothing.
    await tab.run(20_000);
    await tab.page.evaluate(() => { document.body.appendChild(document.createElement("span")).textContent = "not a turn"; });
    await tab.run(10_000);
    assert.equal((await tab.sent()).length, 2);
    await tab.close();
  });

  test("a page served with its turns, which never changes after, is read 4 s after it loaded", async () => {
    const tab = await open("https://chatgpt.com/c/0a7d-porto", "chatgpt-served.html", { source: "chatgpt" });
    await tab.run(3990);
    assert.deepEqual(await tab.sent(), []);
    await tab.run(20);
    const sent = await tab.sent();
    assert.deepEqual(sent.map((s) => s.at), [4000]);
    assert.equal(sent[0].text, "You:\nA weekend in Porto?\n\nAssistant:\nRibeira, the bridge, a port cellar.");
    await tab.run(30_000);
    assert.equal((await tab.sent()).length, 1);
    await tab.close();
  });

  test("sends at most once in 12 s: of two changes 5 s apart after a send, the first is skipped", async () => {
    for (const [first, second, sends] of [[4000, 9000, true], [1000, 6000, false]]) {
      const tab = await openChat("chatgpt");
      await tab.run(5000);
      const base = (await tab.sent())[0].at;
      await tab.run(first - (5000 - base));
      await addTurn(tab, `<div data-message-author-role="user">first change</div>`);
      await tab.run(second - first);
      // The first change's timer fired 4 s after it, less than 12 s after the send.
      assert.equal((await tab.sent()).length, 1, `first change at ${first}`);
      await addTurn(tab, `<div data-message-author-role="user">second change</div>`);
      await tab.run(4000);
      const sent = await tab.sent();
      if (sends) {
        assert.deepEqual(sent.map((s) => s.at), [base, base + second + 4000]);
        assert.match(sent[1].text, /first change\nsecond change$/);
      } else {
        assert.equal(sent.length, 1, `second change at ${second} fires at ${second + 4000}, before 12 s`);
      }
      await tab.close();
    }
  });

  test("a move to another conversation without a page load is read again, even at the same length", async () => {
    const tab = await openChat("chatgpt");
    await tab.run(5000);
    await tab.run(20_000);
    await tab.page.evaluate(() => history.pushState({}, "", "/c/7aa01b33-porto"));
    // Seen within 1.5 s; read 4 s later although nothing on the page changed.
    await tab.run(1500 + 4000);
    const sent = await tab.sent();
    assert.equal(sent.length, 2);
    assert.equal(sent[1].url, "https://chatgpt.com/c/7aa01b33-porto");
    assert.equal(sent[1].text, sent[0].text);
    await tab.close();
  });

  test("sign-in popups of web addresses become a navigation of the page", async () => {
    const tab = await open("https://claude.ai/login", "nothing.html", { shim: true });
    const stand_in = await tab.page.evaluate(() => {
      const w = window.open("HTTPS://accounts.example/o/oauth?next=1", "signin", "width=500");
      return { closed: w.closed, href: w.location.href, calls: [typeof w.close, typeof w.focus, typeof w.blur, typeof w.postMessage] };
    });
    assert.deepEqual(stand_in, { closed: false, href: "https://accounts.example/o/oauth?next=1", calls: ["function", "function", "function", "function"] });
    await tab.page.waitForURL("https://accounts.example/o/oauth?next=1");
    await tab.close();

    const other = await open("https://claude.ai/login", "nothing.html", { shim: true });
    await other.page.evaluate(() => { window.open("about:blank"); window.open(); window.open("mailto:a@b.example"); });
    assert.equal(other.page.url(), "https://claude.ai/login");
    await other.close();
  });
});

describe("carry script", { skip }, () => {
  const TEXT = "He said \"go\" and 'stay'.\\ Then C:\\path\\n stays\n\nLine three\ttabbed $& </script> \u2028 end";

  async function carried(source, text = TEXT) {
    const tab = await open(PAGES[source].url, PAGES[source].fixture);
    await tab.page.evaluate(carryScript(text));
    return tab;
  }
  // The focused box's text. An editable element holds it as lines: the
  // first as text, each further one as a block (an empty one holding a <br>),
  // which is how editors read it back into their own model.
  const boxText = (tab) => tab.page.evaluate(() => {
    const el = document.activeElement;
    if (el.tagName === "TEXTAREA" || el.tagName === "INPUT") return el.value;
    const lines = [];
    let current = null;
    for (const node of el.childNodes) {
      if (node.nodeName === "DIV" || node.nodeName === "P") {
        if (current !== null) lines.push(current);
        current = null;
        lines.push(node.textContent);
      } else if (node.nodeName === "BR") {
        lines.push(current ?? "");
        current = null;
      } else {
        current = (current ?? "") + node.textContent;
      }
    }
    if (current !== null) lines.push(current);
    return lines.join("\n");
  });

  test("fills each assistant's message box, unchanged, without sending", async () => {
    const boxes = {
      chatgpt: "prompt-textarea", "claude-web": "ProseMirror", gemini: "ql-editor", grok: "TEXTAREA", deepseek: "chat-input",
    };
    for (const source of Object.keys(PAGES)) {
      const tab = await carried(source);
      const focused = await tab.page.evaluate(() => {
        const el = document.activeElement;
        return el.id || el.className || el.tagName;
      });
      assert.equal(focused, boxes[source], source);
      assert.equal(await boxText(tab), TEXT, source);
      assert.deepEqual(tab.problems, [], source);
      await tab.close();
    }
  });

  test("a page framework watching the value sees the change through the input event", async () => {
    const tab = await open(PAGES.chatgpt.url, PAGES.chatgpt.fixture);
    await tab.page.evaluate(() => {
      // What React does: an own value property that remembers what it was set to,
      // and an input handler that ignores values it already knows.
      const box = document.getElementById("prompt-textarea");
      const native = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value");
      let tracked = "";
      Object.defineProperty(box, "value", {
        get() { return native.get.call(this); },
        set(v) { tracked = v; native.set.call(this, v); },
      });
      window.seen = [];
      box.addEventListener("input", () => { if (box.value !== tracked) { tracked = box.value; window.seen.push(box.value); } });
    });
    await tab.page.evaluate(carryScript("from Vorn"));
    assert.deepEqual(await tab.page.evaluate(() => window.seen), ["from Vorn"]);
    await tab.close();
  });

  test("replaces what the box held, and falls back to the text when insertText fails", async () => {
    const tab = await open(PAGES["claude-web"].url, PAGES["claude-web"].fixture);
    await tab.page.evaluate(() => { document.querySelector(".ProseMirror").textContent = "old draft"; });
    await tab.page.evaluate(carryScript("new text"));
    assert.equal(await boxText(tab), "new text");
    await tab.page.evaluate(() => {
      document.execCommand = () => false;
      window.inputs = 0;
      document.querySelector(".ProseMirror").addEventListener("input", () => { window.inputs += 1; });
    });
    await tab.page.evaluate(carryScript("line one\nline two"));
    assert.equal(await tab.page.evaluate(() => document.querySelector(".ProseMirror").textContent), "line one\nline two");
    assert.equal(await tab.page.evaluate(() => window.inputs), 1);
    await tab.close();
  });

  test("skips hidden boxes and search fields, in the selectors' order", async () => {
    const tab = await open("https://chatgpt.com/", "nothing.html");
    await tab.page.evaluate(() => {
      document.body.insertAdjacentHTML("beforeend",
        '<textarea id="prompt-textarea" style="display:none"></textarea>' +
        '<div contenteditable="true" id="wide" style="width:500px;height:30px"></div>' +
        '<form><textarea id="form-box" style="width:500px;height:30px"></textarea></form>');
    });
    await tab.page.evaluate(carryScript("x"));
    // 'form textarea' comes before 'div[contenteditable="true"]'.
    assert.equal(await tab.page.evaluate(() => document.activeElement.id), "form-box");
    await tab.close();
  });

  test("waits for a box drawn late, and gives up silently after 40 attempts", async () => {
    const late = await open("https://chatgpt.com/", "nothing.html");
    await late.page.evaluate(carryScript("late text"));
    await late.run(9700);
    await late.page.evaluate(() => document.body.insertAdjacentHTML("beforeend",
      '<textarea id="prompt-textarea" style="width:500px;height:30px"></textarea>'));
    await late.run(50);  // the 40th attempt, 39 x 250 ms after the first
    assert.equal(await late.page.evaluate(() => document.getElementById("prompt-textarea").value), "late text");
    await late.close();

    const never = await open("https://chatgpt.com/", "nothing.html");
    await never.page.evaluate(carryScript("too late"));
    await never.run(9800);
    await never.page.evaluate(() => document.body.insertAdjacentHTML("beforeend",
      '<textarea id="prompt-textarea" style="width:500px;height:30px"></textarea>'));
    await never.run(60_000);
    assert.equal(await never.page.evaluate(() => document.getElementById("prompt-textarea").value), "");
    assert.deepEqual(never.problems, []);
    await never.close();
  });
});
