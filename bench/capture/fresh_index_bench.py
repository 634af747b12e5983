#!/usr/bin/python3
"""An indexing pass as a fresh process, for builds of vorn-dev side by side.

    fresh_index_bench.py --home DIR [--runs N] BIN_DIR [BIN_DIR ...]

Runs `vorn-dev index` of each build (a folder holding vorn-dev) in turn, one
run of each per round, with HOME=DIR (a home written by synthetic_home, either mode, and
indexed once, so every pass finds nothing changed). First compares what each
build reports with --all (every conversation, its turns, the totals), then
prints per build min / p50 / p95 / max of the whole process's wall time, and
the p50 per 1,000 conversations listed.
"""
import os
import re
import subprocess
import sys
import time


def pct(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, int(round(q * len(ordered) + 0.5)) - 1))]


def main(args):
    if "--home" not in args or args[-1].startswith("--"):
        print(__doc__.strip())
        return 2
    home = args[args.index("--home") + 1]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 20
    skip = {args.index("--home"), args.index("--home") + 1}
    if "--runs" in args:
        skip |= {args.index("--runs"), args.index("--runs") + 1}
    builds = [a for i, a in enumerate(args) if i not in skip]
    env = dict(os.environ, HOME=home)
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
        env.pop(key, None)
    # What each build reports in full, once: the same conversations, turns
    # and totals.
    reports = {}
    for b in builds:
        out = subprocess.run([os.path.join(b, "vorn-dev"), "index", "--all"], env=env,
                             capture_output=True, text=True)
        if out.returncode != 0:
            print(f"{b}: exit {out.returncode}: {out.stderr.strip()}")
            return 1
        reports[b] = sorted(out.stdout.splitlines())
    first = reports[builds[0]]
    summary = next((line for line in first if line.startswith("stored ")), "")
    counts = re.findall(r"\d+", summary.split("(")[0] + summary.split(")", 1)[-1])
    listed = sum(int(n) for n in counts)  # stored, unchanged, no text, failed
    times = {b: [] for b in builds}
    for r in range(runs):
        for b in builds:
            start = time.monotonic()
            subprocess.run([os.path.join(b, "vorn-dev"), "index"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[b].append((time.monotonic() - start) * 1000)
    print(f"home {home}: {listed} conversations listed, {runs} runs per build, "
          f"load {os.getloadavg()[0]:.2f}")
    for b in builds:
        same = "same report" if reports[b] == first else "REPORT DIFFERS"
        t = times[b]
        per = 1000.0 / listed if listed else 0
        print(f"{b}: wall ms min {min(t):.1f} p50 {pct(t, 0.5):.1f} p95 {pct(t, 0.95):.1f} "
              f"max {max(t):.1f}; p50 per 1,000 conversations {pct(t, 0.5) * per:.1f} ms ({same})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
