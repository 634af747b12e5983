// The archive the application offers for download: the extension's files at
// its root in a fixed order, the same bytes every time, and the web site's
// address put in only when given and well-formed.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const HERE = path.resolve(__dirname, "..");
const PACK = path.join(HERE, "pack");
const PYTHON = "/usr/bin/python3";
const FILES = ["manifest.json", "background.js", "content.js", "icon-16.png", "icon-32.png", "icon-48.png", "icon-128.png"];

const skip = fs.existsSync(PYTHON) ? false : "needs " + PYTHON;

function entries(zip) {
  const script =
    "import base64, json, sys, zipfile\n" +
    "z = zipfile.ZipFile(sys.argv[1])\n" +
    "print(json.dumps([[i.filename, list(i.date_time), i.external_attr >> 16, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))";
  return JSON.parse(execFileSync(PYTHON, ["-c", script, zip], { encoding: "utf8" })).map(([name, when, mode, data]) => ({
    name, when, mode, data: Buffer.from(data, "base64"),
  }));
}

test("the archive holds the extension's files, the same bytes every time", { skip }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vorn-pack-"));
  try {
    const a = path.join(dir, "a.zip");
    const b = path.join(dir, "vorn-extension.zip");
    execFileSync(PACK, [a]);
    execFileSync(PACK, [b]);
    assert.ok(fs.readFileSync(a).equals(fs.readFileSync(b)), "packing twice gives the same bytes");
    const got = entries(b);
    assert.deepEqual(got.map((e) => e.name), FILES);
    for (const e of got) {
      assert.ok(e.data.equals(fs.readFileSync(path.join(HERE, e.name))), e.name + " as in the sources");
      assert.deepEqual(e.when, [1980, 1, 1, 0, 0, 0]);
      assert.equal(e.mode, 0o100644);
    }
    for (const size of [16, 32, 48, 128]) {
      const png = fs.readFileSync(path.join(HERE, "icon-" + size + ".png"));
      assert.equal(png.subarray(1, 4).toString(), "PNG");
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], "icon-" + size + ".png");
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("a web origin is written into the service worker and the host permissions", { skip }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vorn-pack-"));
  try {
    const zip = path.join(dir, "vorn-extension.zip");
    execFileSync(PACK, [zip, "--web-origin", "https://vorn.example:8443/"]);
    const got = Object.fromEntries(entries(zip).map((e) => [e.name, e.data]));
    const manifest = JSON.parse(got["manifest.json"]);
    const shipped = JSON.parse(fs.readFileSync(path.join(HERE, "manifest.json")));
    assert.deepEqual(manifest.host_permissions, [...shipped.host_permissions, "https://vorn.example:8443/*"]);
    assert.deepEqual({ ...manifest, host_permissions: [] }, { ...shipped, host_permissions: [] });
    const script = got["background.js"].toString();
    assert.equal(script, fs.readFileSync(path.join(HERE, "background.js"), "utf8")
      .replace('const WEB_ORIGIN = "";', 'const WEB_ORIGIN = "https://vorn.example:8443";'));

    const refused = [
      ["--web-origin", "http://vorn.example"],
      ["--web-origin", "https://vorn.example/extension"],
      ["--web-origin", "https://someone@vorn.example"],
      ["--web-origin", "https://vorn.example?x=1"],
      ["--web-origin", "javascript:alert(1)"],
      ["--web-origin", 'https://vorn.example";alert(1);"'],
      ["--web-origin"],
      [],
    ];
    for (const args of refused) {
      const out = path.join(dir, "refused.zip");
      const run = spawnSync(PACK, args.length ? [out, ...args] : [], { encoding: "utf8" });
      assert.equal(run.status, 2, args.join(" ") + ": " + run.stderr);
      assert.match(run.stderr, /^pack: /);
      assert.equal(fs.existsSync(out), false);
    }
    const nowhere = spawnSync(PACK, [path.join(dir, "missing", "x.zip")], { encoding: "utf8" });
    assert.equal(nowhere.status, 1);
    assert.match(nowhere.stderr, /^pack: /);
    assert.deepEqual(fs.readdirSync(dir), ["vorn-extension.zip"], "no temporary file left behind");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
