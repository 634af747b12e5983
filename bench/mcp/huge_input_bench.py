#!/usr/bin/python3
"""Searches that once held a process for minutes, for builds of vorn-mcp side by side.

    huge_input_bench.py --home DIR [--model ONNX] BIN_DIR [BIN_DIR ...]

For each build (a folder holding vorn-mcp), on the index under DIR
(.local/share/app.vorn.desktop/index.sqlite, e.g. a copy of a search_bench
index to which this adds, once, a conversation with one 4 MiB turn holding
"null" 400,000 times): one running server answers search_history for a query
of 1 MB and one of 10 MB (made-up words, so nearly every word is new), then
for "null". Prints each answer's time and how far the server's peak resident
memory (VmHWM) rose over what it was after three ordinary searches. A call
still unanswered after --timeout seconds is reported as such and the server
is ended.
"""
import json
import os
import random
import select
import sqlite3
import subprocess
import sys
import time

HUGE_ID = "bench-huge-turn"


def vm_hwm_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def add_huge_turn(index):
    db = sqlite3.connect(index)
    if db.execute("SELECT 1 FROM sessions WHERE session_id = ?", (HUGE_ID,)).fetchone():
        db.close()
        return
    body = ("{\"rows\": [" + ", ".join(["null"] * 400000) + "]}")
    assert len(body) > 2_400_000
    body = body + " " * max(0, 4 * 1024 * 1024 - len(body))
    with db:
        db.execute("INSERT INTO sessions (session_id, source, title, project_path, ended_at, turns)"
                   " VALUES (?, 'codex', 'A pasted JSON output', '/work/project-1', 1800000000000, 1)",
                   (HUGE_ID,))
        cur = db.execute("INSERT INTO messages (session_id, role, body) VALUES (?, 'You', ?)",
                         (HUGE_ID, body))
        row = cur.lastrowid
        db.execute("INSERT INTO turn_spans (session_id, first_row, last_row, turns) VALUES (?, ?, ?, 1)",
                   (HUGE_ID, row, row))
        db.execute("INSERT INTO seen (session_id, fingerprint) VALUES (?, 'bench')", (HUGE_ID,))
    db.close()


def made_up_query(size, seed):
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz"
    words, n = [], 0
    while n < size:
        w = "".join(rng.choice(letters) for _ in range(rng.randint(3, 9)))
        words.append(w)
        n += len(w) + 1
    return " ".join(words)[:size]


class Server:
    def __init__(self, binary, env):
        self.p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        self.next_id = 1

    def call(self, method, params, timeout):
        msg = {"id": self.next_id, "jsonrpc": "2.0", "method": method, "params": params}
        self.next_id += 1
        self.p.stdin.write((json.dumps(msg) + "\n").encode())
        self.p.stdin.flush()
        ready, _, _ = select.select([self.p.stdout], [], [], timeout)
        if not ready:
            return None
        return json.loads(self.p.stdout.readline())

    def end(self):
        try:
            self.p.stdin.close()
        except OSError:
            pass
        try:
            self.p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def bench(bin_dir, home, model, timeout):
    env = dict(os.environ, HOME=home, VORN_EMBED_MODEL=model or "/nonexistent/model.onnx")
    env.pop("XDG_DATA_HOME", None)
    s = Server(os.path.join(bin_dir, "vorn-mcp"), env)
    init = {"capabilities": {}, "clientInfo": {"name": "bench", "version": "1"},
            "protocolVersion": "2025-06-18"}
    s.call("initialize", init, timeout)
    # Ordinary searches first: the second one of a process completes its
    # snapshot and the scans bring the mapped store's pages in, which would
    # otherwise be counted against the first huge query.
    for q in ("parser timeout", "the", "how did we fix the login timeout"):
        s.call("tools/call", {"name": "search_history", "arguments": {"query": q}}, timeout)
    base = vm_hwm_mb(s.p.pid)
    print(f"{bin_dir}: peak memory after three ordinary searches {base:.1f} MB")
    cases = [("1 MB query", made_up_query(1_000_000, 1)),
             ("10 MB query", made_up_query(10_000_000, 2)),
             ("\"null\" (a 4 MiB turn holds it 400,000 times)", "null")]
    for name, query in cases:
        t = time.monotonic()
        reply = s.call("tools/call", {"name": "search_history", "arguments": {"query": query}},
                       timeout)
        took = time.monotonic() - t
        if reply is None:
            print(f"  {name}: no answer after {timeout:.0f} s")
            s.p.kill()
            s.p.wait()
            return
        ok = "error" not in reply
        print(f"  {name}: {took * 1000:.0f} ms, peak memory +{vm_hwm_mb(s.p.pid) - base:.1f} MB"
              f"{'' if ok else ' (error answer)'}")
    s.end()


def main(argv):
    home, model, timeout, bins = None, None, 120.0, []
    i = 0
    while i < len(argv):
        if argv[i] == "--home":
            home = argv[i + 1]; i += 2
        elif argv[i] == "--model":
            model = argv[i + 1]; i += 2
        elif argv[i] == "--timeout":
            timeout = float(argv[i + 1]); i += 2
        else:
            bins.append(argv[i]); i += 1
    if not home or not bins:
        print(__doc__)
        return 2
    add_huge_turn(os.path.join(home, ".local/share/app.vorn.desktop/index.sqlite"))
    for b in bins:
        bench(b, home, model, timeout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
