#!/usr/bin/python3
"""The write-ahead log each kind of pass leaves while a server searches, for
builds side by side.

    wal_bench.py --home DIR --model ONNX [--export FILE] [--work DIR] [--only KIND]
                 [--rounds N] BIN_DIR...

DIR is a home of agent transcripts (written by synthetic_home, a realistic one
for the figures: the log's size follows the bytes stored); ONNX an
embedding model (any the builds load; the bag-of-ids test model will do);
FILE a conversations.json (e.g. from make_chatgpt_export). The starting
indexes are made once, with the first build, under --work (default: a
folder beside the home): the home indexed whole, and that index with the
fingerprints of its 500 longest Claude conversations forgotten and the
full-text merge due, as an index of an earlier build finds itself once
opened (the upgrade pass stores those conversations again, then merges).

For each build and each kind of pass (the first pass of the home, the upgrade
pass, an embedding pass over the index without vectors, an import of FILE):
the starting index is put in place, a vorn-mcp of that build starts and
searches without pause while the pass (vorn-dev of that build) runs; when
the pass is over the searching stops, and with no reader left in it the log's
size is read. The server is then killed (as a crash or a closed laptop
leaves it: the log stays), and the next process to open the index, `vorn-dev
init`, is timed. Prints one line per pass and build; with --rounds, the builds
take turns N times (--only: one kind of pass, "first", "upgrade", "embedding"
or "import").

The last kind, "long reader": the upgrade index in place, a vorn-mcp of the
build that searched once and then idles, and another program (this script,
on a connection of its own) holding a read transaction across an indexing
pass and an embedding pass run one after the other. Then the reader lets go
and no pass runs: the line gives the log left by the passes, the log three
seconds after the reader let go, and how long it took to be cut to nothing
(if it was within ten seconds).
"""
import json, os, shutil, signal, sqlite3, subprocess, sys, threading, time

QUERIES = ["how did we fix the login timeout", "parser config", "retry queue upload",
           "schema migration index", "the billing service cache"]


def arg(a, name, default=None):
    return a[a.index(name) + 1] if name in a else default


class Searcher:
    """A vorn-mcp searching without pause on a thread of this process."""

    def __init__(self, binary, env):
        self.p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        self.stop = False
        self.searches = 0
        self.failed = 0
        self.t = threading.Thread(target=self.run)
        self.t.start()

    def run(self):
        n = 0
        while not self.stop:
            n += 1
            q = QUERIES[n % len(QUERIES)]
            req = {"id": n, "jsonrpc": "2.0", "method": "tools/call",
                   "params": {"name": "search_history", "arguments": {"query": q}}}
            try:
                self.p.stdin.write((json.dumps(req) + "\n").encode())
                self.p.stdin.flush()
                line = self.p.stdout.readline()
            except (BrokenPipeError, OSError):
                self.failed += 1
                return
            if not line:
                self.failed += 1
                return
            self.searches += 1

    def halt(self):
        self.stop = True
        self.t.join()

    def kill(self):
        self.p.send_signal(signal.SIGKILL)
        self.p.wait()


def run(cmd, env):
    t = time.monotonic()
    r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return time.monotonic() - t, r


def data_dir(home):
    return os.path.join(home, ".local/share/app.vorn.desktop")


def clear(home):
    d = data_dir(home)
    if os.path.isdir(d):
        for name in os.listdir(d):
            if name.startswith("index.sqlite"):
                os.unlink(os.path.join(d, name))
    shutil.rmtree(os.path.join(d, "embed-cache"), ignore_errors=True)


def put_state(home, state):
    clear(home)
    os.makedirs(data_dir(home), mode=0o700, exist_ok=True)
    if state:
        shutil.copyfile(state, os.path.join(data_dir(home), "index.sqlite"))
        os.chmod(os.path.join(data_dir(home), "index.sqlite"), 0o600)


def prepare(bindir, home, work, env):
    os.makedirs(work, exist_ok=True)
    whole = os.path.join(work, "whole.sqlite")
    upgrade = os.path.join(work, "upgrade.sqlite")
    if not os.path.exists(whole):
        put_state(home, None)
        _, r = run([bindir + "/vorn-dev", "index"], env)
        if r.returncode != 0:
            sys.exit("indexing the home failed: " + r.stderr.decode()[-400:])
        index = os.path.join(data_dir(home), "index.sqlite")
        c = sqlite3.connect(index)
        c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        c.close()
        shutil.copyfile(index, whole)
    if not os.path.exists(upgrade):
        shutil.copyfile(whole, upgrade)
        c = sqlite3.connect(upgrade, isolation_level=None)
        c.execute("BEGIN")
        c.execute("DELETE FROM seen WHERE session_id IN (SELECT s.session_id FROM sessions s "
                  "JOIN turn_spans t ON t.session_id = s.session_id "
                  "WHERE s.source IN ('claude-code', 'cowork') ORDER BY t.turns DESC LIMIT 500)")
        c.execute("INSERT OR IGNORE INTO whole_claude_texts (id) VALUES (1)")
        c.execute("COMMIT")
        c.execute("PRAGMA journal_mode=DELETE")
        c.close()
    c = sqlite3.connect(whole)
    turns = c.execute("SELECT count(*) FROM messages_docsize").fetchone()[0]
    c.close()
    return whole, upgrade, turns


def one(bindir, home, env, state, cmd):
    put_state(home, state)
    searcher = Searcher(bindir + "/vorn-mcp", env)
    # The server is searching before the pass begins.
    while searcher.searches < 1 and searcher.failed == 0:
        time.sleep(0.05)
    seconds, r = run([bindir + "/vorn-dev"] + cmd, env)
    searcher.halt()
    time.sleep(0.5)  # no search under way: no reader in the log
    wal = os.path.join(data_dir(home), "index.sqlite-wal")
    wal_bytes = os.path.getsize(wal) if os.path.exists(wal) else 0
    searcher.kill()
    open_seconds, o = run([bindir + "/vorn-dev", "init"], env)
    load = os.getloadavg()[0]
    return {"pass_s": seconds, "exit": r.returncode, "wal_mib": wal_bytes / 1048576,
            "open_s": open_seconds, "open_exit": o.returncode, "searches": searcher.searches,
            "server_died": searcher.failed > 0, "load": load}


def long_reader(bindir, home, env, state):
    put_state(home, state)
    index = os.path.join(data_dir(home), "index.sqlite")
    wal = index + "-wal"
    server = subprocess.Popen([bindir + "/vorn-mcp"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    req = {"id": 1, "jsonrpc": "2.0", "method": "tools/call",
           "params": {"name": "search_history", "arguments": {"query": QUERIES[0]}}}
    server.stdin.write((json.dumps(req) + "\n").encode())
    server.stdin.flush()
    server.stdout.readline()
    reader = sqlite3.connect(index, isolation_level=None, timeout=30)
    reader.execute("BEGIN")
    reader.execute("SELECT count(*) FROM sessions").fetchall()
    t = time.monotonic()
    run([bindir + "/vorn-dev", "index"], env)
    run([bindir + "/vorn-dev", "embed"], env)
    passes_s = time.monotonic() - t
    size = lambda: os.path.getsize(wal) if os.path.exists(wal) else 0
    left = size()
    reader.execute("COMMIT")
    let_go = time.monotonic()
    cut_s, at_3s = None, None
    while time.monotonic() - let_go < 10:
        if size() == 0 and cut_s is None:
            cut_s = time.monotonic() - let_go
        if at_3s is None and time.monotonic() - let_go >= 3:
            at_3s = size()
        if cut_s is not None and at_3s is not None:
            break
        time.sleep(0.02)
    reader.close()
    server.stdin.close()
    server.wait()
    return {"passes_s": passes_s, "left_mib": left / 1048576,
            "at_3s_mib": (at_3s if at_3s is not None else size()) / 1048576, "cut_s": cut_s,
            "load": os.getloadavg()[0]}


def main(a):
    home = arg(a, "--home")
    model = arg(a, "--model")
    export = arg(a, "--export")
    work = arg(a, "--work", home.rstrip("/") + "-wal-bench")
    bins = [b for i, b in enumerate(a[1:], 1)
            if os.path.isfile(os.path.join(b, "vorn-mcp")) and a[i - 1] not in ("--work", "--home")]
    if not home or not model or not bins:
        sys.exit(__doc__)
    env = dict(os.environ, HOME=home, VORN_EMBED_MODEL=model)
    for v in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        env.pop(v, None)
    whole, upgrade, turns = prepare(bins[0], home, work, env)
    print(f"{turns} turns; index {os.path.getsize(whole) / 1048576:.0f} MiB")
    kinds = [("first pass", None, ["index"]), ("upgrade pass", upgrade, ["index"]),
             ("embedding pass", whole, ["embed"])]
    if export:
        kinds.append(("import", whole, ["import", export]))
    kinds.append(("long reader", upgrade, None))
    only = arg(a, "--only")
    if only:
        kinds = [k for k in kinds if k[0].startswith(only)]
    rounds = int(arg(a, "--rounds", "1"))
    for name, state, cmd in kinds:
        for b in [b for _ in range(rounds) for b in bins]:
            if cmd is None:
                f = long_reader(b, home, env, state)
                cut = f"cut to nothing {f['cut_s']:.1f} s after" if f["cut_s"] is not None \
                    else "not cut within 10 s"
                print(f"{name:15s} {b:40s} passes {f['passes_s']:6.1f} s; log left "
                      f"{f['left_mib']:7.1f} MiB, {f['at_3s_mib']:7.1f} MiB 3 s after the reader "
                      f"let go, {cut}; load {f['load']:.1f}", flush=True)
                continue
            f = one(b, home, env, state, cmd)
            print(f"{name:15s} {b:40s} pass {f['pass_s']:7.1f} s (exit {f['exit']}), "
                  f"{f['searches']:4d} searches{' SERVER DIED' if f['server_died'] else ''}; "
                  f"log left {f['wal_mib']:8.1f} MiB; next open {f['open_s']:6.2f} s; "
                  f"load {f['load']:.1f}", flush=True)
    clear(home)


if __name__ == "__main__":
    main(sys.argv)
