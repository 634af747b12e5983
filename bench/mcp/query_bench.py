#!/usr/bin/python3
"""Every shape of query a person types, warm in one vorn-mcp, builds side by side.

    query_bench.py --home DIR --model ONNX [--runs N] [--queries K] [--seed S]
                   BIN_DIR [BIN_DIR ...]

DIR is a home indexed with vorn-dev index and embedded with vorn-dev embed
until nothing is left (a realistic one, synthetic_home --realistic, or any
other); ONNX the model its vectors were made with. Each shape's K queries
(default 5) are drawn from the home's own turns (home_text.py, seed S,
default 1: the same home gives the same queries), so that a home of other
text is searched for what it holds:

  one word          search_history, a word of four letters or more in at least
                    one turn in twenty
  several words     search_history, five such words of one turn
  three words       search_history, three words of one turn, each in 0.3% to
                    3% of the turns
  quoted phrase     search_history, three words as they stand in a turn, quoted
  rare word         search_history, a word in 2 to 20 turns
  find_relevant     find_relevant, ten words as they stand in a turn, as a question

Each build (a folder holding vorn-mcp) runs one server on that home; after
three untimed rounds, the servers take their turns query by query (round 1
of every shape in build A, then in build B, ...; round r asks each shape's
query r mod K), so that a busy machine weighs on all of them alike.

Prints p50/p95 (nearest rank) per shape and build, then each query with the
turns its words match in the index (every term required, as the full-text
list asks) and the results each build's last answer gave, and the load
average.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from home_text import HomeText, draw_shape  # noqa: E402
from mcp_client import Server, home_env, pct  # noqa: E402

SHAPES = [("one word", "search_history"), ("several words", "search_history"),
          ("three words", "search_history"), ("quoted phrase", "search_history"),
          ("rare word", "search_history"), ("find_relevant", "find_relevant")]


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
    per_shape = int(a[a.index("--queries") + 1]) if "--queries" in a else 5
    seed = int(a[a.index("--seed") + 1]) if "--seed" in a else 1
    valued = {"--home", "--model", "--runs", "--queries", "--seed"}
    bins = [x for i, x in enumerate(a) if not x.startswith("--") and (i == 0 or a[i - 1] not in valued)]
    text = HomeText(home, seed)
    queries = {}
    for shape, _ in SHAPES:
        drawn = []
        for _ in range(per_shape * 3):
            q = draw_shape(text, shape)
            if q and q not in drawn:
                drawn.append(q)
            if len(drawn) == per_shape:
                break
        if not drawn:
            sys.exit(f"no {shape} query found in {home}'s turns")
        queries[shape] = drawn
    matched = {q: text.rows(re.findall(r"[a-z0-9]+", q)) for qs in queries.values() for q in qs}
    turns = text.turns
    text.close()

    env = home_env(home, model)
    servers = [Server(os.path.join(b, "vorn-mcp"), env) for b in bins]
    for s in servers:
        s.initialize()
    times = {(b, s[0]): [] for b in bins for s in SHAPES}
    found = {}
    loads = []
    for r in range(-3, runs):
        for shape, tool in SHAPES:
            query = queries[shape][r % len(queries[shape])]
            for b, s in zip(bins, servers):
                took, n = timed(s, tool, query)
                found[(b, query)] = n
                if r >= 0:
                    times[(b, shape)].append(took)
        loads.append(os.getloadavg()[0])
    for s in servers:
        s.close()
    print(f"{home} ({turns} turns): {runs} runs, load {min(loads):.1f}-{max(loads):.1f}")
    for shape, _ in SHAPES:
        for b in bins:
            v = times[(b, shape)]
            print(f"  {shape:<14} {b:<36} p50 {pct(v, .5):7.1f} ms  p95 {pct(v, .95):7.1f} ms")
    print("queries (turns matching every word; results of each build's last answer):")
    for shape, _ in SHAPES:
        for q in queries[shape]:
            results = " / ".join(str(found.get((b, q), "-")) for b in bins)
            print(f"  {shape:<14} {q[:60]!r:<64} {matched[q]:>8} turns  results {results}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
