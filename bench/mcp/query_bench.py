#!/usr/bin/python3
"""Every shape of query a person types, warm in one vorn-mcp, builds side by side.

    query_bench.py --home DIR --model ONNX [--runs N] BIN_DIR [BIN_DIR ...]

DIR is a realistic home (synthetic_home --realistic, indexed with vorn-dev
index and embedded with vorn-dev embed until nothing is left); ONNX the model
its vectors were made with. Each build (a folder holding vorn-mcp) runs one
server on that home; after three untimed rounds, the servers take their turns
query by query (round 1 of every shape in build A, then in build B, ...), so
that a busy machine weighs on all of them alike. The shapes:

  one word          search_history "cache" (one of the most common words)
  several words     search_history "the test does not work" (five common ones)
  three words       search_history "stale cache loader" (each in a few turns in a hundred)
  quoted phrase     search_history "\"the login timeout\""
  rare word         search_history "zanzibar" (in five conversations)
  find_relevant     find_relevant, a question of ten words

Prints p50/p95 (nearest rank) per shape and build, the number of results
of the last answer, and the load average.
"""
import json
import os
import re
import subprocess
import sys
import time

SHAPES = [
    ("one word", "search_history", "cache"),
    ("several words", "search_history", "the test does not work"),
    ("three words", "search_history", "stale cache loader"),
    ("quoted phrase", "search_history", "\"the login timeout\""),
    ("rare word", "search_history", "zanzibar"),
    ("find_relevant", "find_relevant", "how did we fix the login timeout in the billing service?"),
]


def pct(v, q):
    v = sorted(v)
    if not v:
        return float("nan")
    i = max(0, min(len(v) - 1, int(-(-q * len(v) // 1)) - 1))
    return v[i]


class Server:
    def __init__(self, binary, env):
        self.p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        self.n = 1
        self.call("initialize", {"capabilities": {}, "clientInfo": {"name": "b", "version": "1"},
                                 "protocolVersion": "2025-06-18"})

    def call(self, method, params):
        self.p.stdin.write((json.dumps({"id": self.n, "jsonrpc": "2.0", "method": method,
                                        "params": params}) + "\n").encode())
        self.p.stdin.flush()
        self.n += 1
        return json.loads(self.p.stdout.readline())

    def tool(self, name, query):
        t = time.monotonic()
        r = self.call("tools/call", {"name": name, "arguments": {"query": query}})
        took = (time.monotonic() - t) * 1000
        assert "result" in r, r
        text = r["result"]["content"][0]["text"]
        m = re.match(r"(\d+) results", text)
        found = int(m.group(1)) if m else text.count("session_id:")
        return took, found

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def main(a):
    if "--help" in a or "--home" not in a or "--model" not in a:
        print(__doc__)
        return 0
    home = a[a.index("--home") + 1]
    model = a[a.index("--model") + 1]
    runs = int(a[a.index("--runs") + 1]) if "--runs" in a else 30
    valued = {"--home", "--model", "--runs"}
    bins = [x for i, x in enumerate(a) if not x.startswith("--") and (i == 0 or a[i - 1] not in valued)]
    env = dict(os.environ, HOME=home, VORN_EMBED_MODEL=model)
    for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(k, None)
    servers = [Server(os.path.join(b, "vorn-mcp"), env) for b in bins]
    times = {(b, s[0]): [] for b in bins for s in SHAPES}
    found = {}
    loads = []
    for r in range(-3, runs):
        for shape, tool, query in SHAPES:
            for b, s in zip(bins, servers):
                took, n = s.tool(tool, query)
                found[(b, shape)] = n
                if r >= 0:
                    times[(b, shape)].append(took)
        loads.append(os.getloadavg()[0])
    for s in servers:
        s.close()
    print(f"{home}: {runs} runs, load {min(loads):.1f}-{max(loads):.1f}")
    for shape, tool, query in SHAPES:
        for b in bins:
            v = times[(b, shape)]
            print(f"  {shape:<14} {b:<36} p50 {pct(v, .5):7.1f} ms  p95 {pct(v, .95):7.1f} ms"
                  f"  ({found[(b, shape)]} results)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
