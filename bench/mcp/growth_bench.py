#!/usr/bin/python3
"""A running vorn-mcp while the index changes under it, for builds side by side.

    growth_bench.py --model ONNX --rounds N [--kinds K,K,...] [--no-embed]
                    [--query TEXT] (--home DIR BIN_DIR | BIN_DIR:HOME [BIN_DIR:HOME ...])

Each build (a folder holding vorn-mcp and vorn-dev) runs one server on its own
home: a home with agent transcripts already indexed and embedded (a realistic
one, written by synthetic_home --realistic, indexed with vorn-dev index and
embedded to the end, with vorn-dev embed of the same build or embed_home). The homes change: run it on copies.
Several builds take their rounds in turn (round 1 of each, then round 2 of
each, ...), so that a busy machine weighs on all of them alike.

Each round searches three times (the warm search), makes one change of each
kind asked for, runs an indexing pass and an embedding pass the way the
application's monitor does (vorn-dev index, then vorn-dev embed; --no-embed
leaves the embedding pass out), and times the server's next search. Kinds:

  append   two turns appended to the largest Claude Code transcript, written as
           Claude Code writes them
  rewrite  an earlier turn of another Claude Code transcript edited and a turn
           appended to it (the conversation is stored anew)
  delete   a conversation taken out of the index by another program (its
           transcript moved away, its rows deleted with sqlite3)
  move     a Claude Code transcript's working folder renamed (the conversation
           moves to another project)
  vector   one stored vector replaced by another program (sqlite3)

Prints, per build and kind, p50/p95 (nearest rank) of the warm search and of
the next search, their ratio, and the most the server's private memory
(anonymous, sampled from /proc/PID/statm every few milliseconds from the change
to two seconds after the next search) rose above what it was just before the
change. The load average is printed with each build's figures.

One untimed round comes first: the first pass of a build on a home another
build indexed may store conversations anew once, which is not what is measured.
"""
import json
import os
import random
import shutil
import subprocess
import sys
import threading
import time
import uuid
import glob

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mcp_client  # noqa: E402
from mcp_client import Sampler, anonymous_mb, append_turns, home_env, pct, transcript_cwd  # noqa: E402

QUERY = "how did we fix the login timeout in the billing service?"
KINDS = ("append", "rewrite", "delete", "move", "vector")


class Server(mcp_client.Server):
    def search(self, q):
        t = time.monotonic()
        r = self.tool("search_history", {"query": q})
        assert "result" in r, r
        return (time.monotonic() - t) * 1000


def edit_early_turn(target, r):
    """Changes the text of the first user turn, then appends a turn (so the
    conversation's end time moves and the pass reads it again)."""
    with open(target) as f:
        lines = f.readlines()
    for i, line in enumerate(lines):
        try:
            d = json.loads(line)
        except ValueError:
            continue
        if d.get("type") == "user" and isinstance(d.get("message", {}).get("content"), str):
            d["message"]["content"] = f"edited in round {r}: " + d["message"]["content"]
            lines[i] = json.dumps(d) + "\n"
            break
    temp = target + ".edit"
    with open(temp, "w") as f:
        f.writelines(lines)
    os.replace(temp, target)
    append_turns(target, r, roles=("user",))


class Build:
    def __init__(self, bin_dir, home, model, embed):
        self.bin = bin_dir
        self.home = home
        self.embed = embed
        self.env = home_env(home, model)
        self.index = os.path.join(home, ".local/share/app.vorn.desktop/index.sqlite")
        files = sorted(glob.glob(os.path.join(home, ".claude/projects/*/*.jsonl")),
                       key=os.path.getsize)
        self.grown = files[-1]
        # Conversations other kinds change: mid-sized ones, never the grown one.
        self.others = files[len(files) // 3: -1]
        random.Random(7).shuffle(self.others)
        self.aside = os.path.join(home, ".aside")
        os.makedirs(self.aside, exist_ok=True)
        self.server = Server(os.path.join(bin_dir, "vorn-mcp"), self.env)
        self.server.initialize()
        self.warm, self.next, self.memory = {}, {}, {}

    def sql(self, *statements):
        subprocess.run(["sqlite3", "-cmd", ".timeout 10000", self.index] + list(statements),
                       check=True, stdout=subprocess.DEVNULL)

    def passes(self):
        subprocess.run([os.path.join(self.bin, "vorn-dev"), "index"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        if self.embed:
            subprocess.run([os.path.join(self.bin, "vorn-dev"), "embed"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def change(self, kind, r):
        if kind == "append":
            append_turns(self.grown, r)
        elif kind == "rewrite":
            edit_early_turn(self.others.pop(), r)
        elif kind == "delete":
            path = self.others.pop()
            sid = os.path.basename(path)[:-6]
            shutil.move(path, os.path.join(self.aside, os.path.basename(path)))
            # As another program would: the turns by their rowids, then the rest.
            self.sql("BEGIN IMMEDIATE;",
                     f"DELETE FROM messages WHERE rowid BETWEEN (SELECT first_row FROM turn_spans "
                     f"WHERE session_id = '{sid}') AND (SELECT last_row FROM turn_spans WHERE "
                     f"session_id = '{sid}') AND session_id = '{sid}';",
                     f"DELETE FROM turn_runs WHERE session_id = '{sid}';",
                     f"DELETE FROM turn_spans WHERE session_id = '{sid}';",
                     f"DELETE FROM vectors WHERE session_id = '{sid}';",
                     f"DELETE FROM vectored WHERE session_id = '{sid}';",
                     f"DELETE FROM seen WHERE session_id = '{sid}';",
                     f"DELETE FROM sessions WHERE session_id = '{sid}';", "COMMIT;")
        elif kind == "move":
            path = self.others.pop()
            with open(path) as f:
                text = f.read()
            cwd = transcript_cwd(path)
            temp = path + ".move"
            with open(temp, "w") as f:
                f.write(text.replace(json.dumps(cwd), json.dumps(f"{cwd}-moved-{r}")))
            os.replace(temp, path)
        elif kind == "vector":
            self.sql("INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
                     "SELECT session_id, ord, win, digest, vec FROM vectors "
                     "WHERE rowid = (SELECT max(rowid) / 2 FROM vectors);")
        if kind != "vector":
            self.passes()

    def round(self, kinds, r, query):
        for kind in kinds:
            for _ in range(3):
                t = self.server.search(query)
                if r >= 0:
                    self.warm.setdefault(kind, []).append(t)
            before = anonymous_mb(self.server.p.pid)
            sampler = Sampler(self.server.p.pid)
            self.change(kind, r)
            after = self.server.search(query)
            time.sleep(2)
            peak = sampler.finish()
            if r < 0:
                print(f"  {self.bin}: untimed first round, {kind}: next search {after:.1f} ms")
                continue
            self.next.setdefault(kind, []).append(after)
            self.memory.setdefault(kind, []).append(peak - before)

    def report(self, kinds, query):
        print(f"== {self.bin} on {self.home}, load {os.getloadavg()[0]:.2f}, query \"{query}\"")
        for kind in kinds:
            w, n, m = self.warm.get(kind, []), self.next.get(kind, []), self.memory.get(kind, [])
            if not n:
                continue
            print(f"  {kind:<8} warm p50 {pct(w, .5):7.1f} p95 {pct(w, .95):7.1f} ms | next p50 "
                  f"{pct(n, .5):7.1f} p95 {pct(n, .95):7.1f} ms | ratio p50 "
                  f"{pct(n, .5) / pct(w, .5):5.2f} p95 {pct(n, .95) / pct(w, .95):5.2f} | "
                  f"private memory rose at most {max(m):7.1f} MB")


def main(a):
    if "--help" in a or "--model" not in a:
        print(__doc__)
        return 0
    model = a[a.index("--model") + 1]
    rounds = int(a[a.index("--rounds") + 1]) if "--rounds" in a else 5
    kinds = a[a.index("--kinds") + 1].split(",") if "--kinds" in a else ["append"]
    query = a[a.index("--query") + 1] if "--query" in a else QUERY
    home = a[a.index("--home") + 1] if "--home" in a else None
    for k in kinds:
        if k not in KINDS:
            print(f"unknown kind {k}; kinds: {', '.join(KINDS)}")
            return 2
    valued = {"--model", "--rounds", "--kinds", "--query", "--home"}
    targets = [x for i, x in enumerate(a) if not x.startswith("--") and
               (i == 0 or a[i - 1] not in valued)]
    builds = []
    for t in targets:
        bin_dir, _, h = t.partition(":")
        builds.append(Build(bin_dir, h or home, model, "--no-embed" not in a))
    for b in builds:
        for _ in range(3):
            b.server.search(query)
    for r in range(-1, rounds):
        for b in builds:
            b.round(kinds, r, query)
    for b in builds:
        b.server.close()
        b.report(kinds, query)
    return 0


sys.exit(main(sys.argv[1:]))
