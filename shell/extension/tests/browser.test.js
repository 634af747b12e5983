// The extension end to end: the packed archive loaded into Debian's Chromium
// (new headless mode), assistant pages served from fixtures at their real
// addresses, and the real bridge (`vorn-dev bridge`) on a temporary home.
// Between the two sits a small recorder that passes every request through
// unchanged (but for the Host port) and keeps what the extension sent.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");

const HERE = path.resolve(__dirname, "..");
const FIXTURES = path.join(__dirname, "fixtures");
const BIN = process.env.VORN_BIN_DIR || path.resolve(HERE, "../../build/bin");
const VORN_DEV = path.join(BIN, "vorn-dev");
const CHROMIUM = process.env.VORN_CHROMIUM || "/usr/bin/chromium";
const PYTHON = "/usr/bin/python3";
const SHIPPED_BRIDGE = "http://127.0.0.1:17872";
const CHIP_NAME = "Bring a previous conversation into this one with Vorn";
const L = require("../content.js");

const missing = [CHROMIUM, VORN_DEV, PYTHON].filter((p) => !fs.existsSync(p));
const skip = missing.length ? "needs " + missing.join(", ") : false;

// Assistant pages by address.
const PAGES = {
  "https://claude.ai/new": "claude-new.html",
  "https://claude.ai/chat/3f1c9a": "claude-chat.html",
  "https://chatgpt.com/": "chatgpt-new.html",
  "https://chat.deepseek.com/a/chat/s/9d2e": "deepseek-redesigned.html",
  "https://chat.mistral.ai/chat/5e1b": "mistral-redesigned.html",
  "https://fixtures.test/": null, // a page of no assistant
};

// Each wait is on a real condition; the bound only ends a test that would wait for ever,
// so it is wide enough for a page, its extension and the bridge on a busy machine.
async function waitFor(what, fn, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const got = await fn();
    if (got) return got;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function tempHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "vorn-ext-"));
  const env = { ...process.env, HOME: path.join(root, "home") };
  for (const [name, dir] of [
    ["XDG_DATA_HOME", "data"], ["XDG_CONFIG_HOME", "config"], ["XDG_CACHE_HOME", "cache"],
    ["XDG_STATE_HOME", "state"], ["XDG_RUNTIME_DIR", "run"],
  ]) env[name] = path.join(root, dir);
  for (const key of ["HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"]) {
    fs.mkdirSync(env[key], { recursive: true, mode: 0o700 });
  }
  return { root, env };
}

// Runs `vorn-dev bridge --port 0` and resolves once it listens.
function startBridge(env) {
  const child = spawn(VORN_DEV, ["bridge", "--port", "0"], { env, stdio: ["ignore", "pipe", "pipe"] });
  const lines = [];
  let rest = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    rest += chunk;
    const parts = rest.split("\n");
    rest = parts.pop();
    lines.push(...parts);
  });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  return waitFor("the bridge to listen", () => {
    if (child.exitCode !== null) throw new Error("vorn-dev bridge ended: " + errors);
    const m = lines.length ? /listening on 127\.0\.0\.1:(\d+)/.exec(lines[0]) : null;
    return m && { child, lines, port: Number(m[1]) };
  });
}

// Passes each request on to the bridge and keeps it with the bridge's answer.
// It also stands in for Vorn's web site, serving the selector overrides.
function startRecorder(bridgePort, overrides) {
  const seen = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      if (req.url === "/extension/sources.json") {
        seen.push({ method: req.method, path: req.url, headers: req.headers, body: "", status: 200, reply: overrides });
        res.writeHead(200, { "Content-Type": "application/json" });
        return res.end(overrides);
      }
      const headers = { ...req.headers, host: "127.0.0.1:" + bridgePort };
      const out = http.request({ host: "127.0.0.1", port: bridgePort, method: req.method, path: req.url, headers }, (up) => {
        const back = [];
        up.on("data", (c) => back.push(c));
        up.on("end", () => {
          const reply = Buffer.concat(back).toString("utf8");
          seen.push({ method: req.method, path: req.url, headers: req.headers, body: body.toString("utf8"), status: up.statusCode, reply });
          res.writeHead(up.statusCode, up.headers);
          res.end(reply);
        });
      });
      out.on("error", () => {
        res.writeHead(502);
        res.end();
      });
      out.end(body);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, seen, port: server.address().port })));
}

// The archive as the application ships it (the recorder as its web site),
// unpacked, with the bridge's address pointed at the recorder: the one change
// the test makes.
function unpackedExtension(root, bridgeUrl) {
  const zip = path.join(root, "vorn-extension.zip");
  execFileSync(path.join(HERE, "pack"), [zip, "--web-origin", bridgeUrl]);
  const dir = path.join(root, "vorn-extension");
  execFileSync(PYTHON, ["-m", "zipfile", "-e", zip, dir]);
  const bg = path.join(dir, "background.js");
  const script = fs.readFileSync(bg, "utf8");
  assert.equal(script.split(SHIPPED_BRIDGE).length, 2, "the bridge's address appears once");
  fs.writeFileSync(bg, script.replace(SHIPPED_BRIDGE, bridgeUrl));
  return dir;
}

describe("the extension in Chromium against the bridge", { skip }, () => {
  let home, bridge, recorder, ctx, extensionId, extensionOrigin;
  const workerProblems = [];

  function worker() {
    const [sw] = ctx.serviceWorkers();
    assert.ok(sw, "the service worker runs");
    return sw;
  }

  function watchWorker(sw) {
    sw.on("console", (m) => {
      if (m.type() === "warning" || m.type() === "error") workerProblems.push(m.type() + ": " + m.text());
    });
  }

  async function axNodes(page) {
    const cdp = await ctx.newCDPSession(page);
    try {
      const { nodes } = await cdp.send("Accessibility.getFullAXTree");
      return nodes.filter((n) => !n.ignored).map((n) => ({
        role: n.role && n.role.value, name: n.name ? String(n.name.value) : "", node: n.backendDOMNodeId,
      }));
    } finally {
      await cdp.detach();
    }
  }

  // The chip as assistive technology sees it (it lives in a closed shadow root).
  async function chipOf(page) {
    const nodes = await axNodes(page);
    const open = nodes.find((n) => n.role === "button" && n.name === CHIP_NAME);
    if (!open) return null;
    const close = nodes.find((n) => n.role === "button" && n.name === "Dismiss Vorn here");
    const label = nodes.find((n) => n.role === "StaticText" && /\bconversations?\b/.test(n.name));
    return { open: open.node, close: close && close.node, label: label && label.name };
  }

  async function clickNode(page, backendNodeId) {
    const cdp = await ctx.newCDPSession(page);
    let x, y;
    try {
      const { model } = await cdp.send("DOM.getBoxModel", { backendNodeId });
      const q = model.border;
      x = (q[0] + q[4]) / 2;
      y = (q[1] + q[5]) / 2;
    } finally {
      await cdp.detach();
    }
    await page.mouse.click(x, y);
  }

  const requests = (p) => recorder.seen.filter((r) => r.path === p);

  before(async () => {
    home = tempHome();
    execFileSync(VORN_DEV, ["fixture", path.join(FIXTURES, "index.json")], { env: home.env });
    bridge = await startBridge(home.env);
    recorder = await startRecorder(bridge.port, fs.readFileSync(path.join(FIXTURES, "sources.json"), "utf8"));
    const extDir = unpackedExtension(home.root, "http://127.0.0.1:" + recorder.port);

    // Developer mode keeps the extension's errors where the extensions page
    // can list them, from its first start on.
    const profile = path.join(home.root, "chromium");
    fs.mkdirSync(path.join(profile, "Default"), { recursive: true });
    fs.writeFileSync(path.join(profile, "Default", "Preferences"), JSON.stringify({ extensions: { ui: { developer_mode: true } } }));

    const { chromium } = require("playwright-core");
    ctx = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: false, // the arguments below ask for the new headless mode itself
      env: home.env,
      args: [
        "--headless=new", `--disable-extensions-except=${extDir}`, `--load-extension=${extDir}`,
        "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--no-first-run",
      ],
    });
    ctx.on("serviceworker", watchWorker);
    let sw = ctx.serviceWorkers()[0];
    if (!sw) sw = await ctx.waitForEvent("serviceworker", { timeout: 60000 });
    else watchWorker(sw);
    extensionOrigin = "chrome-extension://" + new URL(sw.url()).host;
    extensionId = new URL(sw.url()).host;

    await ctx.route(/^https:\/\//, (route) => {
      const url = new URL(route.request().url());
      const key = url.origin + url.pathname;
      if (!(key in PAGES)) return route.abort();
      const body = PAGES[key] ? fs.readFileSync(path.join(FIXTURES, PAGES[key])) : "<!doctype html><title>Elsewhere</title><p>Not an assistant.</p>";
      return route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body });
    });
  });

  after(async () => {
    if (ctx) await ctx.close();
    if (recorder) recorder.server.close();
    if (bridge && bridge.child.exitCode === null) {
      bridge.child.kill("SIGTERM");
      await new Promise((r) => bridge.child.once("exit", r));
    }
    if (home) fs.rmSync(home.root, { recursive: true, force: true });
  });

  test("each site's turns are read from a rendered page", async () => {
    const cases = JSON.parse(fs.readFileSync(path.join(FIXTURES, "turns.json"), "utf8"));
    const page = await ctx.newPage();
    await page.goto("https://fixtures.test/");
    await page.addScriptTag({ path: path.join(HERE, "content.js") });
    for (const c of cases) {
      const got = await page.evaluate(({ html, name, selectors }) => {
        document.body.innerHTML = html;
        const site = globalThis.vornLogic.SITES.find((s) => s.name === name);
        return globalThis.vornLogic.readConversation(document, site, selectors);
      }, { html: c.html, name: c.site, selectors: c.selectors });
      assert.equal(got.text, c.want, c.why);
      if ("matched" in c) assert.equal(got.matched, c.matched, c.why);
    }
    await page.close();
  });

  // The chip of `url` loaded in `page`. The page asks the bridge once, through
  // the service worker, and waits 1.5 s for the answer; on a busy machine the
  // answer may come later, and then rightly nothing shows. So the page is
  // loaded again until the chip shows, a few times at most.
  async function chipShown(page, url) {
    for (let load = 0; load < 4; load++) {
      if (load === 0) await page.goto(url);
      else await page.reload();
      const until = Date.now() + 10000;
      while (Date.now() < until) {
        const chip = await chipOf(page);
        if (chip) return chip;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    return null;
  }

  test("the chip appears on an empty chat when Vorn has conversations, and opens the picker", async () => {
    const page = await ctx.newPage();
    const chip = await chipShown(page, "https://claude.ai/new");
    assert.ok(chip, "the chip never appeared");

    const [status] = requests("/status");
    assert.equal(status.method, "GET");
    assert.equal(status.headers.origin, extensionOrigin, "the status request names the extension");
    assert.equal(status.status, 200);
    const counts = JSON.parse(status.reply);
    assert.equal(counts.conversations, 2);
    assert.equal(chip.label, L.chipLabel(counts));
    assert.equal(await page.evaluate(() => document.querySelector("vorn-chip").shadowRoot), null, "a closed shadow root");

    const opened = await waitFor("/opened", () => requests("/opened")[0]);
    assert.equal(opened.method, "POST");
    assert.equal(opened.headers.origin, extensionOrigin);
    assert.deepEqual(JSON.parse(opened.body), { source: "Claude" });
    await waitFor("the announcement", () =>
      bridge.lines.includes("notify: 2 conversations Vorn can hand Claude | Press \u2318\u21e7K to pick one."));

    await clickNode(page, chip.open);
    const open = await waitFor("/open", () => requests("/open")[0]);
    assert.deepEqual(JSON.parse(open.body), { source: null });
    assert.equal(open.status, 200);
    await waitFor("the pill to expand", () => bridge.lines.includes("pill: expand"));

    // Dismissed here, it stays away on this host; another host still shows it.
    await clickNode(page, chip.close);
    await waitFor("the chip to go", async () => !(await chipOf(page)));
    const stored = await worker().evaluate(() => chrome.storage.local.get("dismissed:claude.ai"));
    assert.deepEqual(stored, { "dismissed:claude.ai": true });
    await page.reload();
    const other = await ctx.newPage();
    assert.ok(await chipShown(other, "https://chatgpt.com/"), "no chip on another host");
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await chipOf(page), null, "no chip on the dismissed host after a reload");
    await Promise.all([page.close(), other.close()]);
  });

  test("a chat is posted once quiet, the next chat in the tab too, and a redesigned site is reported", async () => {
    const chat = await ctx.newPage();
    const redesigned = await ctx.newPage();
    await Promise.all([
      chat.goto("https://claude.ai/chat/3f1c9a"),
      redesigned.goto("https://chat.deepseek.com/a/chat/s/9d2e"),
    ]);

    const first = await waitFor("/conversation", () => requests("/conversation")[0]);
    assert.equal(first.method, "POST");
    assert.equal(first.headers.origin, extensionOrigin);
    assert.match(first.headers["content-type"], /^application\/json/);
    const body = JSON.parse(first.body);
    assert.deepEqual(Object.keys(body), ["source", "title", "url", "text", "capturedAt"]);
    const text = [
      "You:\nWhy does the uploader test fail on CI only?",
      "Assistant:\nIt races the retry timer: the test waits 1 s of real time.\n" +
        "await clock.tick(1000);\nexpect(queue.size).toBe(0);\nDrive the clock instead of sleeping.",
      "You:\nDoes that fix the flake for good?",
      "Assistant:\nYes: no test sleeps on real time any more.",
    ].join("\n\n");
    assert.deepEqual({ ...body, capturedAt: 0 }, {
      source: "Claude", title: "Fixing the flaky uploader test", url: "https://claude.ai/chat/3f1c9a", text, capturedAt: 0,
    });
    assert.ok(Number.isSafeInteger(body.capturedAt) && Math.abs(Date.now() - body.capturedAt) < 60000);
    assert.equal(first.status, 200);
    assert.equal(first.reply, "ok");
    const captured = path.join(home.env.XDG_DATA_HOME, "app.vorn.desktop", "captured",
      "claude-Fixing-the-flaky-uploader-test-" + body.capturedAt + ".md");
    assert.equal(fs.readFileSync(captured, "utf8"), text);
    assert.ok(bridge.lines.includes('event: captured "Fixing the flaky uploader test"'));

    // The person opens another, shorter chat in the same tab a moment later.
    await chat.evaluate(() => {
      history.pushState({}, "", "/chat/77ab");
      document.title = "Short one - Claude";
      document.getElementById("thread").innerHTML =
        '<div data-testid="user-message">Rename the queue.</div><div class="font-claude-message">Done.</div>';
    });
    const second = await waitFor("the second chat", () => requests("/conversation")[1]);
    assert.deepEqual({ ...JSON.parse(second.body), capturedAt: 0 }, {
      source: "Claude", title: "Short one", url: "https://claude.ai/chat/77ab",
      text: "You:\nRename the queue.\n\nAssistant:\nDone.", capturedAt: 0,
    });

    const stale = await waitFor("/stale", () => requests("/stale")[0]);
    assert.deepEqual(JSON.parse(stale.body), { source: "DeepSeek" });
    assert.equal(stale.headers.origin, extensionOrigin);
    const day = String(Math.floor(Date.now() / 1000 / 86400));
    const row = execFileSync("sqlite3", ["-readonly", "-cmd", ".timeout 30000", path.join(home.env.XDG_DATA_HOME, "app.vorn.desktop", "index.sqlite"),
      "SELECT value FROM settings WHERE key = 'stale:deepseek'"], { encoding: "utf8" }).trim();
    assert.ok(row === day || row === String(Number(day) - 1), "the bridge marked DeepSeek stale today");
    const mark = await worker().evaluate(() => chrome.storage.local.get("stale:DeepSeek"));
    assert.equal(mark["stale:DeepSeek"], new Date().toISOString().slice(0, 10));
    assert.equal(requests("/conversation").length, 2, "the redesigned page posted no conversation");

    // The toolbar button sends the active tab's chat at once.
    await chat.bringToFront();
    const badge = await worker().evaluate(async () => {
      await sendActiveTab();
      return chrome.action.getBadgeText({});
    });
    assert.equal(badge, "\u2713");
    const third = requests("/conversation")[2];
    assert.equal(JSON.parse(third.body).url, "https://claude.ai/chat/77ab");
    assert.equal(third.status, 200);

    // On a page of no assistant it says so, on the badge and in the console.
    const elsewhere = await ctx.newPage();
    await elsewhere.goto("https://fixtures.test/");
    await elsewhere.bringToFront();
    const logged = worker().waitForEvent("console", { timeout: 5000 });
    const failed = await worker().evaluate(async () => {
      await sendActiveTab();
      return chrome.action.getBadgeText({});
    });
    assert.equal(failed, "!");
    assert.equal((await logged).text(), "[Vorn] This page is not a supported assistant, or needs a reload.");
    await Promise.all([chat.close(), redesigned.close(), elsewhere.close()]);
  });

  test("selector overrides from the web site read a redesigned page; malformed entries are ignored", async () => {
    // Fetched once, by the first assistant page, and kept for the next ones.
    const fetched = requests("/extension/sources.json");
    assert.equal(fetched.length, 1);
    const cache = await worker().evaluate(() => chrome.storage.local.get(["sources", "sourcesAt"]));
    assert.deepEqual(cache.sources.Mistral, { turnSelectors: [".bubble"] });
    assert.ok(Math.abs(Date.now() - cache.sourcesAt) < 120000);

    const page = await ctx.newPage();
    await page.goto("https://chat.mistral.ai/chat/5e1b");
    await page.bringToFront();
    const tabId = await worker().evaluate(async () => (await chrome.tabs.query({ active: true, currentWindow: true }))[0].id);
    const reading = await waitFor("the page script to read with the override", () =>
      worker().evaluate((id) => chrome.tabs.sendMessage(id, { type: "vorn:read" }).catch(() => null), tabId)
        .then((answer) => answer && answer.ok && answer));
    assert.deepEqual(reading, {
      ok: true, source: "Mistral", title: "Shorter release notes", url: "https://chat.mistral.ai/chat/5e1b",
      text: "Assistant:\nCan you make the release notes shorter?\nThree lines: retries, backoff reset, faster uploads.",
    });
    const before = requests("/conversation").length;
    // The bridge has 4 s to store it; on a busy machine it may take longer,
    // and the badge then rightly says it failed: sent again, a few times at most.
    let badge = null;
    for (let send = 0; send < 3 && badge !== "\u2713"; send++) {
      badge = await worker().evaluate(async () => {
        await sendActiveTab();
        return chrome.action.getBadgeText({});
      });
    }
    assert.equal(badge, "\u2713");
    const posted = requests("/conversation")[before];
    assert.equal(JSON.parse(posted.body).source, "Mistral");
    assert.equal(posted.status, 200);
    assert.equal(requests("/extension/sources.json").length, 1, "the cached table served this page");
    await page.close();
  });

  test("the extension loaded without warnings, and its service worker logged no warning or error", async () => {
    const page = await ctx.newPage();
    await page.goto("chrome://extensions");
    const info = await page.evaluate((id) => new Promise((resolve) => chrome.developerPrivate.getExtensionInfo(id, resolve)), extensionId);
    assert.equal(info.name, "Vorn");
    assert.deepEqual(info.installWarnings, []);
    assert.deepEqual(info.manifestErrors, []);
    assert.deepEqual(info.runtimeErrors, []);
    assert.deepEqual(workerProblems, []);
    await page.close();
  });
});
