#!/usr/bin/python3
"""A conversation that grows, end to end, for one build of vorn-mcp.

    growth_bench.py --home DIR --model ONNX --rounds N BIN_DIR

On a home with agent transcripts already indexed and embedded (e.g. one
written by synthetic_home, indexed with vorn-dev index and embed): one
running server; each round searches three times (the warm search), appends
two turns to the largest Claude Code transcript, runs an indexing pass
(vorn-dev index of the same build) and times the server's next search.
Prints p50/p95 of the warm search, of the search after the pass, and of the
pass. The transcript grows: run it on a copy of the home.

The appended lines are written as Claude Code writes them: each line's
parentUuid is the uuid of the line before it, timestamps in milliseconds. One
untimed round comes first: the first pass of a build on a home another build
indexed may store conversations anew once (e.g. a long conversation stored
cut by an earlier build), which is not the growth being measured.
"""
import json, os, subprocess, sys, time, uuid, glob

QUERY = "how did we fix the login timeout in the billing service?"

def pct(v, q):
    v = sorted(v)
    i = max(0, min(len(v) - 1, int(-(-q * len(v) // 1)) - 1))
    return v[i]

class Server:
    def __init__(self, binary, env):
        self.p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        self.n = 1
    def call(self, method, params):
        self.p.stdin.write((json.dumps({"id": self.n, "jsonrpc": "2.0", "method": method,
                                        "params": params}) + "\n").encode())
        self.p.stdin.flush(); self.n += 1
        return json.loads(self.p.stdout.readline())
    def search(self, q):
        t = time.monotonic()
        r = self.call("tools/call", {"name": "search_history", "arguments": {"query": q}})
        assert "result" in r, r
        return (time.monotonic() - t) * 1000

def last_uuid(path):
    """The uuid of the file's last line that has one (Claude Code chains each
    line to the one before it)."""
    with open(path, "rb") as f:
        f.seek(0, 2); size = f.tell(); f.seek(max(0, size - (1 << 20)))
        tail = f.read().decode("utf-8", "replace").splitlines()
    for line in reversed(tail):
        try:
            u = json.loads(line).get("uuid")
        except (ValueError, AttributeError):
            continue
        if u: return u
    return None

def append_turns(target, sid, r):
    parent = last_uuid(target)
    with open(target, "a") as f:
        for role in ("user", "assistant"):
            now = time.time()
            ts = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(now)) + f".{int(now * 1000) % 1000:03d}Z"
            text = f"the login timeout in the billing service, appended {r} {role} {uuid.uuid4().hex[:8]}"
            content = text if role == "user" else [{"type": "text", "text": text}]
            me = str(uuid.uuid4())
            f.write(json.dumps({"cwd": "/home/me/src/infra", "gitBranch": "main",
                                "isSidechain": False,
                                "message": {"content": content, "role": role},
                                "parentUuid": parent, "sessionId": sid,
                                "timestamp": ts, "type": role, "userType": "external",
                                "uuid": me, "version": "2.1.38"}) + "\n")
            parent = me

def main(a):
    home = a[a.index("--home") + 1]; model = a[a.index("--model") + 1]
    rounds = int(a[a.index("--rounds") + 1]); bindir = a[-1]
    env = dict(os.environ, HOME=home, VORN_EMBED_MODEL=model); env.pop("XDG_DATA_HOME", None)
    files = sorted(glob.glob(os.path.join(home, ".claude/projects/*/*.jsonl")), key=os.path.getsize)
    target = files[-1]
    sid = os.path.basename(target)[:-6]
    s = Server(os.path.join(bindir, "vorn-mcp"), env)
    s.call("initialize", {"capabilities": {}, "clientInfo": {"name": "b", "version": "1"},
                          "protocolVersion": "2025-06-18"})
    for _ in range(3): s.search(QUERY)
    warm, grown, passes = [], [], []
    for r in range(-1, rounds):
        for _ in range(3):
            t = s.search(QUERY)
            if r >= 0: warm.append(t)
        append_turns(target, sid, r)
        t = time.monotonic()
        subprocess.run([os.path.join(bindir, "vorn-dev"), "index"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        took = (time.monotonic() - t) * 1000
        after = s.search(QUERY)
        if r < 0:
            print(f"  untimed first round: pass {took:.1f} ms, next search {after:.1f} ms")
            continue
        passes.append(took)
        grown.append(after)
    s.p.stdin.close(); s.p.wait()
    print(f"== {bindir} on {home}, {os.path.basename(target)} ({rounds} rounds)")
    for name, v in (("warm search", warm), ("next search after 2 turns appended + a pass", grown),
                    ("the indexing pass (vorn-dev index)", passes)):
        print(f"  {name:<46} p50 {pct(v, .5):8.1f} ms  p95 {pct(v, .95):8.1f} ms")
    print(f"  ratio p50 grown/warm {pct(grown, .5) / pct(warm, .5):.2f}, p95 {pct(grown, .95) / pct(warm, .95):.2f}")

main(sys.argv[1:])
