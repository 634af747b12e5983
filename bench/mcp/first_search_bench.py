#!/usr/bin/python3
"""A new agent session's first search, one second after "initialize", for
builds side by side.

    first_search_bench.py --model ONNX [--rounds N] [--pause S] [--query TEXT]
                          [--states STATE,STATE...] BIN_DIR:HOME [BIN_DIR:HOME ...]

Each build (a folder holding vorn-mcp and vorn-dev) works on its own home: a
realistic home (synthetic_home --realistic) indexed and embedded to the end
with ONNX, the model its vectors were made with. The homes change: give each
build a copy. The builds take their rounds in turn (round 1 of each, then
round 2 of each, ...), so that a busy machine weighs on all of them alike.

Each round times a new vorn-mcp's first search_history, sent --pause seconds
(default 1) after its "initialize" was answered, in three states of the index:

  current     nothing changed since the last passes
  changed     1,000 turns appended to the largest Claude Code transcript (as
              Claude Code writes them), then the application's passes
              (vorn-dev index, then vorn-dev embed)
  unsearched  the shared stores beside the index taken away (an index no
              server has searched yet: after the first embedding pass, or an
              upgrade), then the passes
  no stores   the shared stores taken away and no pass run: the server finds
              none and makes them itself

(--states picks some of them, e.g. --states "no stores": the others run
the passes, which take longer than the searches), and, in the last two
states, the most resident anonymous memory (sampled
every few milliseconds) of the embedding pass and of the new server
(resident less file-backed and shared, from /proc/PID/statm; the server
watched until the stores it makes are written); beside it, that of a server
that searched an index whose stores were there (the "current" server, after
its first search). Whichever process wrote the stores shows it there.

Prints p50/p95 (nearest rank) per state and build, and the memory figures'
largest, with the load average.

Measured 16 Dec 2026 with two turns appended in the "changed" state and no
"no stores" state, on 8 cores, 10 rounds, the MiniLM-shaped int8 test model,
builds 50077fa / eb2a4c9 / 0e212b3 (the passes recording credentials and making
the stores), p50/p95 ms:
  189k turns (load 7.5)   current 329/385  353/470  27/48
                          changed 350/415  370/481  24/34
                          unsearched 334/442  373/450  29/34
  1.06M turns (load 3.1)  current 660/835  622/807  68/113
                          changed 558/717  609/803  58/77
                          unsearched 2327/4385  657/783  66/81
  again (load 0.9)        current 551/836  588/762  60/97
                          changed 619/800  609/701  57/67
                          unsearched 668/2328  610/713  61/75
Most anonymous memory at 1.06M, 0e212b3: the embedding pass that writes the
stores 69 MB, a later server 47 MB (50077fa: 22 MB and 800 MB for the server
that made them; eb2a4c9: 69 MB and 170 MB).
Then, builds c263ead / the one that counts a long conversation's rows once
per read transaction, p50/p95 ms:
  189k turns (load 0.3, 6 rounds)  current 26/33  28/55
                                   changed 23/27  25/30
                                   unsearched 26/33  26/36
  1.06M turns (load 0.6, 8 rounds) current 65/138  54/70
                                   changed 64/94  52/59
                                   unsearched 63/71  47/65
  again, five busy loops (load 5.8, 6 rounds)
                                   current 75/82  60/69
                                   changed 66/89  52/66
                                   unsearched 66/79  62/71
  Most anonymous memory at 1.06M: the embedding pass 70 MB, a later server 47 MB.
17 Dec 2026, 189k turns, 3 rounds, on a machine kept at load 23 by other work,
builds c85a90b / the one whose server holds the vectors it reads from the
index in a file beside it: the server making the stores 227 MB / 44.5 MB of
anonymous memory at most; its first search ("no stores") 2684/3460 and
3466/6783 ms p50/p95, waiting for the vectors read from the index, which
under that load takes seconds (alone, interleaved, the two builds were alike
in one set of runs and the second about 0.8 s slower in two).
Those searches waited for the model, then for the vectors, read one after
the other; and the home's credentials record was not complete (the
embedding pass records a limited number of conversations at a time), so a
first search also read the conversations it quoted whole: the setup now
runs the passes until the record is complete.
17 Dec 2026, 189k turns, --states "no stores", the servers run under
`chrt -f 10` (a real-time class: the machine held at load 50-55 by other
work, this stands in for a quiet one), 10 rounds, builds 177d056 / the one
that reads the vectors beside the model's loading, in parts on four
connections, p50/p95 ms (most anonymous memory):
  --pause 1    118/342 (45.4 MB)   84/110 (49.0 MB)
  --pause 0.3  530/684 (45.5 MB)  105/175 (49.0 MB), 8 rounds
(--pause 0.3 at 189k stands in for a home five times larger at 1 s.)
17 Dec 2026, 1.04M turns (1,382,448 vectors), --states "no stores",
--query "config bugeal event" (a query that matches the home's own text),
each vorn-mcp run under `chrt -f 10` (a wrapper in the build's folder; the
machine at load 16-20 from other work), 10 rounds, builds 4ea2edb / the one
that reads the turns' lengths beside the vectors on six helpers and writes
the store from where the vectors lie: p50/p95 36.4/175.9 and 22.3/56.9 ms;
most anonymous memory 97.9 and 45.8 MB (most of the first build's was the
copy of the rows it wrote the store from). The second build again with
the default query (load 18): 31.6/95.1 ms, 41.8 MB. The vectors and lengths are
read about 0.75-1.05 s after the server starts at that load: a first search
much sooner than 1 s after "initialize" still waits for them.
"""
import glob
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mcp_client import Sampler, Server, append_turns, home_env, pct  # noqa: E402

STATES = ("current", "changed", "unsearched", "no stores")
STORES = (".rows", ".vectors", ".rows.checked", ".vectors.checked")
APPENDED = 1000  # turns appended in the "changed" state
QUERY = "how did we fix the login timeout in the billing service?"


class Build:
    def __init__(self, bin_dir, home, model, pause, query):
        self.bin, self.home, self.pause, self.query = bin_dir, home, pause, query
        self.env = home_env(home, model)
        self.data = os.path.join(home, ".local/share/app.vorn.desktop")
        files = sorted(glob.glob(os.path.join(home, ".claude/projects/*/*.jsonl")),
                       key=os.path.getsize)
        self.grown = files[-1]
        self.times = {}
        self.memory = {}

    def run(self, args, watch=None):
        p = subprocess.Popen([os.path.join(self.bin, "vorn-dev")] + args, env=self.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        peak = Sampler(p.pid)
        p.wait()
        m = peak.finish()
        if watch:
            self.memory.setdefault(watch, []).append(m)

    def passes(self):
        self.run(["index"])
        self.run(["embed"], "embedding pass")

    def settle(self):
        """The passes until they leave nothing: the embedding pass records
        the credentials of a limited number of conversations at a time, and
        a conversation not yet recorded is read whole by a search that
        quotes it (which would be timed here as a slow first search)."""
        self.run(["index"])
        for _ in range(50):
            out = subprocess.run([os.path.join(self.bin, "vorn-dev"), "embed"], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True).stdout
            if "recorded_cut_short: no" in out and "cut_short: no" in out.replace(
                    "recorded_cut_short", ""):
                return

    def first_search(self, state, watch=None, stores_made=False):
        s = Server(os.path.join(self.bin, "vorn-mcp"), self.env)
        peak = Sampler(s.p.pid)
        s.initialize()
        time.sleep(self.pause)
        t = time.monotonic()
        r = s.tool("search_history", {"query": self.query})
        took = (time.monotonic() - t) * 1000
        assert "result" in r, r
        time.sleep(2)  # what the server does after its answer (a store it writes) is watched too
        if stores_made:  # and, when it makes the stores, until they are there
            index = os.path.join(self.data, "index.sqlite")
            until = time.monotonic() + 300
            while time.monotonic() < until and not all(
                    os.path.exists(index + k) for k in (".rows", ".vectors")):
                time.sleep(0.1)
        m = peak.finish()
        s.close()
        self.times.setdefault(state, []).append(took)
        if watch:
            self.memory.setdefault(watch, []).append(m)

    def drop_stores(self):
        for name in os.listdir(self.data):
            if name.endswith(STORES):
                os.unlink(os.path.join(self.data, name))

    def round(self, r, states):
        if "current" in states:
            self.first_search("current", "server, stores there")
        if "changed" in states:
            append_turns(self.grown, r, ("user", "assistant") * (APPENDED // 2))
            self.passes()
            self.first_search("changed")
        if "unsearched" in states:
            self.drop_stores()
            self.passes()
            self.first_search("unsearched", "server, index unsearched")
        if "no stores" in states:
            self.drop_stores()
            self.first_search("no stores", "server making the stores", stores_made=True)

    def report(self):
        print(f"== {self.bin} on {self.home}, load {os.getloadavg()[0]:.1f}")
        for state in STATES:
            if state not in self.times:
                continue
            v = self.times[state]
            print(f"  first search {self.pause:g} s after initialize, {state:<10} p50 {pct(v, .5):7.1f} ms  "
                  f"p95 {pct(v, .95):7.1f} ms  (n={len(v)})")
        for what, v in self.memory.items():
            print(f"  most anonymous memory, {what:<26} {max(v):7.1f} MB")


def main(a):
    if "--help" in a or "--model" not in a:
        print(__doc__)
        return 0
    model = a[a.index("--model") + 1]
    rounds = int(a[a.index("--rounds") + 1]) if "--rounds" in a else 10
    pause = float(a[a.index("--pause") + 1]) if "--pause" in a else 1.0
    query = a[a.index("--query") + 1] if "--query" in a else QUERY
    states = a[a.index("--states") + 1].split(",") if "--states" in a else list(STATES)
    if any(x not in STATES for x in states):
        print(f"--states: one or more of {', '.join(STATES)}")
        return 2
    valued = {"--model", "--rounds", "--pause", "--query", "--states"}
    targets = [x for i, x in enumerate(a) if not x.startswith("--") and
               (i == 0 or a[i - 1] not in valued)]
    builds = [Build(t.partition(":")[0], t.partition(":")[2], model, pause, query) for t in targets]
    # An untimed round: the first passes of a build on a home another build
    # left may store conversations anew once.
    for b in builds:
        b.settle()
    for r in range(rounds):
        for b in builds:
            b.round(r, states)
    for b in builds:
        b.report()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
