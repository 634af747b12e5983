#!/usr/bin/python3
"""What a person meets first, for two builds of vorn-mcp side by side.

    first_call_bench.py --home DIR --model ONNX [--runs N] [--searches N] [--pauses S,S,...]
                        [--cwd DIR] [--bare MODEL_ONCE] [--warm QUERY] BIN_DIR [BIN_DIR ...]

For each build (a folder holding vorn-mcp), on the index under DIR
(.local/share/app.vorn.desktop/index.sqlite, e.g. a copy of a search_bench
index, or a synthetic home indexed and embedded): the first search_history
call of a fresh process sent right after "initialize" and after each pause
(--pauses, seconds, default 0,0.3,1: a client's usual pause, and an agent's
first tool call a second later), how_i_work, the prompt hook end to end (a new
process per prompt, its working folder --cwd, default /work/project-7; its
peak resident memory from wait4), and the memory of the servers after 100
searches (--searches), one server alone and four at once (/proc/PID/smaps_rollup:
private memory is what each process costs on its own, shared what the
processes share through the page cache). Prints p50/p95 (nearest rank) per
figure. Runs the builds in turn, in the order given.

With --warm the warm searches all ask QUERY (say "the", a word in almost every
turn) instead of going through a list of queries.

With --bare it also times model_once (the program of that path) on
the engine form of the model the hook loads (in the home's embed-cache, made
by the hook's first run), alternating with the hook: the hook's yardstick, a
process that only loads that file and runs the model once.

The hook is timed on the path that quotes: the home's vectors must be made
with --model (a realistic home, synthetic_home --realistic, embedded with the
BERT-shaped int8 test model, and --cwd one of its projects, e.g.
/home/me/src/api); a hook run that prints nothing stops the bench.
"""
import glob
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mcp_client import Server, pct  # noqa: E402

QUERY = "how did we fix the login timeout in the billing service?"
QUERIES = [QUERY, "parser timeout", "zanzibar", "the", "fix the login", "billing service",
           "how did we", "timeout in the parser"]
def event(cwd):
    return json.dumps({"cwd": cwd, "hook_event_name": "UserPromptSubmit",
                       "prompt": "how did we fix the login timeout in the billing service",
                       "session_id": "current"})


def rollup(pid):
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[-1] == "kB":
                out[parts[0].rstrip(":")] = int(parts[1]) / 1024.0
    return out


def timed_child(argv, env, data, out=None):
    """Wall time (ms) and peak resident memory (MB) of one child, from wait4;
    what it printed goes into `out` (a list) when given."""
    t = time.monotonic()
    p = subprocess.Popen(argv, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE if out is not None else subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=env)
    if data:
        p.stdin.write(data)
    p.stdin.close()
    printed = p.stdout.read() if out is not None else b""
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if out is not None:
        out.append(printed)
    return (time.monotonic() - t) * 1000, usage.ru_maxrss / 1024.0, p.returncode


def engine_form(home):
    forms = glob.glob(os.path.join(home, ".local/share/app.vorn.desktop/embed-cache/*.ort"))
    return max(forms, key=os.path.getmtime) if forms else None


def bench(bin_dir, home, model, runs, searches, pauses, cwd, bare, warm_query):
    binary = os.path.join(bin_dir, "vorn-mcp")
    env = dict(os.environ, HOME=home, VORN_EMBED_MODEL=model)
    env.pop("XDG_DATA_HOME", None)
    res = {}
    init = {"capabilities": {}, "clientInfo": {"name": "bench", "version": "1"},
            "protocolVersion": "2025-06-18"}
    for pause in pauses:
        first, whole = [], []
        for r in range(runs):
            t0 = time.monotonic()
            s = Server(binary, env)
            s.call("initialize", init)
            time.sleep(pause)
            t1 = time.monotonic()
            reply = s.tool("search_history", {"query": QUERY})
            t2 = time.monotonic()
            assert "result" in reply, reply
            first.append((t2 - t1) * 1000)
            whole.append((t2 - t0 - pause) * 1000)
            s.close()
        res[f"first search_history after initialize (pause {int(pause * 1000)} ms)"] = first
        res[f"  process start to first search answer, less the pause ({int(pause * 1000)} ms)"] = whole
    s = Server(binary, env)
    s.call("initialize", init)
    how = []
    for r in range(max(5, runs // 2)):
        t = time.monotonic()
        reply = s.tool("how_i_work", {})
        how.append((time.monotonic() - t) * 1000)
    res["how_i_work call"] = how
    warm = []
    if warm_query:
        for _ in range(3):
            s.tool("search_history", {"query": warm_query})
    for r in range(runs):
        t = time.monotonic()
        s.tool("search_history", {"query": warm_query or QUERIES[r % len(QUERIES)]})
        warm.append((time.monotonic() - t) * 1000)
    res["search_history, warm" + (f" (\"{warm_query}\")" if warm_query else "")] = warm
    s.close()
    hook, hook_rss, once, once_rss = [], [], [], []
    data = event(cwd).encode()
    timed_child([binary, "hook", "recall"], env, data)  # makes the engine form
    form = engine_form(home) if bare else None
    for r in range(runs):
        printed = []
        took, rss, _ = timed_child([binary, "hook", "recall"], env, data, printed)
        if not printed[0].strip():
            sys.exit(f"the hook quoted nothing (run {r + 1}): is the home embedded with "
                     f"{model}, and is {cwd} one of its projects?")
        hook.append(took)
        hook_rss.append(rss)
        if form:
            took, rss, code = timed_child([bare, form], env, None)
            if code == 0:
                once.append(took)
                once_rss.append(rss)
    res["hook recall, process start to exit"] = hook
    res["  hook recall, peak resident memory (MB, not ms)"] = hook_rss
    if once:
        res["model_once (load the engine form, one run), start to exit"] = once
        res["  model_once, peak resident memory (MB, not ms)"] = once_rss
    mem = {}
    for count in (1, 4):
        servers = [Server(binary, env) for _ in range(count)]
        for s in servers:
            s.call("initialize", init)
        for i in range(searches):
            for s in servers:
                s.tool("search_history" if i % 2 else "find_relevant",
                       {"query": QUERIES[i % len(QUERIES)]})
        rolls = [rollup(s.p.pid) for s in servers]
        for s in servers:
            s.close()
        mem[count] = rolls
    return res, mem


def main():
    args = sys.argv[1:]
    if not args or "--help" in args:
        print(__doc__)
        return 0
    home = args[args.index("--home") + 1]
    model = args[args.index("--model") + 1]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 20
    searches = int(args[args.index("--searches") + 1]) if "--searches" in args else 100
    pauses = ([float(x) for x in args[args.index("--pauses") + 1].split(",")]
              if "--pauses" in args else [0.0, 0.3, 1.0])
    cwd = args[args.index("--cwd") + 1] if "--cwd" in args else "/work/project-7"
    valued = ("--home", "--model", "--runs", "--searches", "--pauses", "--cwd", "--bare", "--warm")
    dirs = [a for i, a in enumerate(args) if not a.startswith("--") and
            (i == 0 or args[i - 1] not in valued)]
    bare = args[args.index("--bare") + 1] if "--bare" in args else None
    warm_query = args[args.index("--warm") + 1] if "--warm" in args else None
    print(f"load {os.getloadavg()[0]:.2f}")
    for d in dirs:
        res, mem = bench(d, home, model, runs, searches, pauses, cwd, bare, warm_query)
        print(f"== {d} on {home} ({searches} searches before the memory figures)")
        for name, values in res.items():
            print(f"  {name:<62} p50 {pct(values, 0.5):8.1f} ms  p95 {pct(values, 0.95):8.1f} ms"
                  f"  (first {values[0]:.1f}, n={len(values)})")
        for count, rolls in mem.items():
            for k, r in enumerate(rolls):
                private = r.get("Private_Clean", 0) + r.get("Private_Dirty", 0)
                print(f"  memory, {count} server(s), #{k + 1}: Rss {r.get('Rss', 0):.1f} MB, "
                      f"Pss {r.get('Pss', 0):.1f}, private {private:.1f} "
                      f"(dirty {r.get('Private_Dirty', 0):.1f}, anonymous {r.get('Anonymous', 0):.1f}), "
                      f"shared {r.get('Shared_Clean', 0) + r.get('Shared_Dirty', 0):.1f}")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
