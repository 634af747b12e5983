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
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mcp_client import Server, home_env, pct  # noqa: E402

SHAPES = [
    ("one word", "search_history", "cache"),
    ("several words", "search_history", "the test does not work"),
    ("three words", "search_history", "stale cache loader"),
    ("quoted phrase", "search_history", "\"the login timeout\""),
    ("rare word", "search_history", "zanzibar"),
    ("find_relevant", "find_relevant", "how did we fix the login timeout in the billing service?"),
]


def timed(server, name, query):
    """How long the call took (ms) and how many results it gave."""
    t = time.monotonic()
    r = server.tool(name, {"query": query})
    took = (time.monotonic() - t) * 1000
    assert "result" in r, r
    text = r["result"]["content"][0]["text"]
    m = re.match(r"(\d+) results", text)
    return took, int(m.group(1)) if m else text.count("session_id:")


def main(a):
    if "--help" in a or "--home" not in a or "--model" not in a:
        print(__doc__)
        return 0
    home = a[a.index("--home") + 1]
    model = a[a.index("--model") + 1]
    runs = int(a[a.index("--runs") + 1]) if "--runs" in a else 30
    valued = {"--home", "--model", "--runs"}
    bins = [x for i, x in enumerate(a) if not x.startswith("--") and (i == 0 or a[i - 1] not in valued)]
    env = home_env(home, model)
    servers = [Server(os.path.join(b, "vorn-mcp"), env) for b in bins]
    for s in servers:
        s.initialize()
    times = {(b, s[0]): [] for b in bins for s in SHAPES}
    found = {}
    loads = []
    for r in range(-3, runs):
        for shape, tool, query in SHAPES:
            for b, s in zip(bins, servers):
                took, n = timed(s, tool, query)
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
