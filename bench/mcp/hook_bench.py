#!/usr/bin/python3
"""The prompt hook against its yardstick, for builds side by side, runs
alternated.

    hook_bench.py --home DIR --model ONNX --bare MODEL_ONCE [--runs N] [--cwd DIR]
                  [--prompts K] [--busy B] BIN_DIR [BIN_DIR ...]

On the index under DIR (a realistic home, synthetic_home --realistic,
indexed and embedded to the end with ONNX, the model the hook loads, and
given vorn-dev embed by the newest build), each run times, for each build in
turn, `vorn-mcp hook recall` end to end (a new process, its working folder
--cwd, default /home/me/src/api, one of the home's projects) and then
model_once on the engine form of the model (the hook's first run makes it in
the home's embed-cache): a process that only loads that file and runs the
model once. So a busy machine weighs on every build and on the yardstick
alike. The prompts, K of them (default 10), are drawn from the home's own
turns of that project (home_text.py: the first fourteen words of a turn as
typed), run r asking prompt r mod K, so that every run quotes on any home; a
hook run that prints nothing stops the bench. With --busy B the bench starts
B processes that spin for the whole run (and ends them).

Prints, per build, p50/p95 (nearest rank) of the hook and of the model_once
runs made beside it, the ratios, what the hook adds to model_once at p50, and
the hook's peak resident memory, with the load average before and after;
then whether every build printed the same answer for each prompt.

Measured 16 Dec 2026 with one fixed prompt ("how did we fix the login timeout
in the billing service"), on 8 cores, 30 runs, the MiniLM-shaped int8 test model
(the one the homes' vectors were made with; every run quoted turns), the
hook's p50/p95 as a multiple of model_once's beside it, builds 50077fa /
eb2a4c9 / 0e212b3:
  189k turns (load 5.6)   1.95/3.72  1.95/2.67  1.17/1.02  (0e212b3: 58/68 ms)
             (load 1.0)   2.07/2.72  1.98/2.72  1.05/1.06  (52/65 ms)
  1.06M turns (load 5.1)  4.70/5.82  4.97/5.07  1.30/1.28  (63/81 ms)
              (load 1.0)  4.38/5.73  3.99/4.39  1.20/1.40  (71/94 ms)
Then, builds c263ead / the one that counts a long conversation's rows once
per read (checked while the model loads), prefetches in the scan and takes
each scanned part out of the page tables in one call, 60 or 100 runs:
  189k turns (load 1.4)   1.01/1.07  1.00/1.08  (58/71 ms)
  1.06M turns (load 0.2)  1.17/1.18  1.06/1.11  (62/72 ms)
              (load 1.8, 100 runs)  1.25/1.19  1.10/1.10  (55/72 ms)
              (five busy loops, load 2.4-3.9)  1.50/1.53  1.39/1.36  (82/89 ms)
Under load the hook's scan (121 MB of the project's vectors at 1.06M, on six
threads) waits for processors that model_once, on one thread, does not need.
17 Dec 2026, at 189k (the 1.06M home was still being embedded), 40 runs over
10 prompts, on a machine kept at load 23-32 by other work (model_once 383 ms
p50, about seven times its idle time), builds c85a90b / the one whose scan
threads sleep until the vector is there and take the processors free then:
  no busy loops     1.53/1.73  1.37/1.43  (+202 / +145 ms at p50)
  five busy loops   1.08/1.04  1.09/1.01  (+125 / +133 ms; model_once 1.5 s)
  the same answer from both builds for 10 of 10 prompts.
17 Dec 2026, 1.04M turns (315,070 vectors of the project), on a machine kept
at load 13-21 by other work (model_once 350-470 ms p50, 800-850 ms beside five
busy loops), builds c85a90b / 3eee579 / the one that builds the gate's
patterns while the model loads, reads a quoted turn's credentials record for
that turn alone and scans on as many threads as processors were free while the
model loaded, added to model_once at p50 (ratio p50, p95):
  no busy loops, 30 runs   +132 / +135 / +100 ms  (1.29/1.37  1.29/1.30  1.21/1.15)
  no busy loops, 40 runs   +114 / +199 / +146 ms  (1.29/1.36  1.56/1.36  1.41/1.17)
  five busy loops, 30 runs +224 / +305 / +237 ms  (1.27/1.29  1.39/1.29  1.28/1.05)
  the same answer from every build for 10 of 10 prompts (and at 189k).
17 Dec 2026, 1.04M turns (315,070 vectors of the project), the bench and both
builds pinned to 4 of the 8 processors (taskset -c 0-3; builds and tests on
the other four: load 5-8, /proc/pressure/cpu "some" 30-55 %), builds 15d6c7d /
the one whose heap is one heap for every thread, grown at once in 2 MiB pages,
that links RE2, SQLite and ICU from their static archives and builds the
gate's patterns beside the scan instead of while the model loads, added to
model_once at p50 (ratio p50, p95):
  no busy loops, 40 runs     +52 / -24 ms  (1.26/1.19  0.88/0.94)
  five busy loops, 30 runs   +67 / -68 ms  (1.23/0.77  0.77/0.78)
  the same answer from both builds for 10 of 10 prompts (and at 189k).
On this machine (a virtual one, where the first touch of each 4 KiB page of
fresh memory costs 13-20 us) most of model_once is faulting in the model's
working memory: with glibc's heap in 2 MiB pages (GLIBC_TUNABLES
glibc.malloc.hugetlb=1, top_pad 64 MiB, mmap_threshold 32 MiB) it takes 86 ms
p50 instead of 195, and the hook, 139 ms beside them, adds 53 ms to that.
Where the hook's own time goes on that level field (both programs with those
GLIBC_TUNABLES, idle, timestamps along one run, p50): it starts 2-3 ms later
(a larger program); its model load takes 65-67 ms against 49-51 alone and in
model_once: reading beside it costs the load about 16 ms (opening the index
and planning the scan 5, reading the project's vectors ahead 5, checking the
longest conversations 2-5), while without reading ahead the scan takes 26 ms
instead of 3.5; embedding the prompt (26-39 word pieces) takes 7-8 ms against
5 for model_once's one run at that length; quoting 3-6 ms, up to 3 of it
waiting for the gate's patterns; exiting 3 ms. Building the patterns while
the model loads slows the load by more (about 11 ms) than it saves.
Then, builds 4f3808f / the one that loads the model on the first thread and
reads the index on a second one with a heap of its own (the load no longer
waits for the reader's allocations on one heap's lock), 40 runs idle and 30
beside five busy loops, pinned to 0-3, load 5-7, hook p50 (added to
model_once at p50):
  as is, idle              129.0 / 116.0 ms   (-48 / -56 ms)
  as is, five busy loops   251.0 / 209.9 ms   (-93 / -100 ms)
  level field, idle        110.4 / 104.0 ms   (+28 / +22 ms)
  level field, five busy   169.6 / 165.4 ms   (+70 / +77 ms; model_once
                           99.8 / 88.2 beside them: the busy loops' noise)
  an earlier round of the same: 131.7 / 122.1, 190.6 / 185.9, 105.6 / 99.2,
  147.7 / 152.6 ms (and 180.3 / 185.0 in a second busy level-field round).
  The same answer from both builds for 10 of 10 prompts (and at 189k).
"""
import glob
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from home_text import HomeText, draw_prompts  # noqa: E402
from mcp_client import home_env, pct  # noqa: E402

SPIN = "while True: pass"


def main(a):
    if "--help" in a or "--home" not in a or "--bare" not in a:
        print(__doc__)
        return 0
    home = a[a.index("--home") + 1]
    model = a[a.index("--model") + 1]
    bare = a[a.index("--bare") + 1]
    runs = int(a[a.index("--runs") + 1]) if "--runs" in a else 30
    cwd = a[a.index("--cwd") + 1] if "--cwd" in a else "/home/me/src/api"
    n_prompts = int(a[a.index("--prompts") + 1]) if "--prompts" in a else 10
    busy = int(a[a.index("--busy") + 1]) if "--busy" in a else 0
    valued = {"--home", "--model", "--bare", "--runs", "--cwd", "--prompts", "--busy"}
    builds = [x for i, x in enumerate(a) if not x.startswith("--") and
              (i == 0 or a[i - 1] not in valued)]
    env = home_env(home, model)
    text = HomeText(home)
    prompts = draw_prompts(text, cwd, n_prompts)
    text.close()
    if not prompts:
        sys.exit(f"no turn of {cwd} (or without a project) in {home} to draw a prompt from")
    events = [json.dumps({"cwd": cwd, "hook_event_name": "UserPromptSubmit", "prompt": p,
                          "session_id": "current"}).encode() for p in prompts]
    for b in builds:  # each makes (or finds) the engine form, untimed
        subprocess.run([os.path.join(b, "vorn-mcp"), "hook", "recall"], input=events[0], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    forms = glob.glob(os.path.join(home, ".local/share/app.vorn.desktop/embed-cache/*.ort"))
    form = max(forms, key=os.path.getmtime)
    spinners = [subprocess.Popen([sys.executable, "-c", SPIN]) for _ in range(busy)]
    if spinners:
        time.sleep(2)  # under way before the first run
    try:
        hook, once, rss, answers, load = timed_runs(builds, events, runs, env, form, bare,
                                                    model, cwd)
    finally:
        for p in spinners:
            os.kill(p.pid, signal.SIGKILL)
            p.wait()
    print(f"hook on {home} (cwd {cwd}), model {os.path.basename(model)}, {runs} runs over "
          f"{len(prompts)} prompts, {busy} busy loops, load {load:.1f} before, "
          f"{os.getloadavg()[0]:.1f} after")
    for b in builds:
        h, o = hook[b], once[b]
        print(f"== {b}")
        print(f"  hook recall        p50 {pct(h, .5):7.1f} ms  p95 {pct(h, .95):7.1f} ms")
        print(f"  model_once beside  p50 {pct(o, .5):7.1f} ms  p95 {pct(o, .95):7.1f} ms")
        print(f"  ratio              p50 {pct(h, .5) / pct(o, .5):7.2f}x    "
              f"p95 {pct(h, .95) / pct(o, .95):7.2f}x")
        print(f"  added to model_once p50 {pct(h, .5) - pct(o, .5):+7.1f} ms")
        print(f"  hook peak resident memory p50 {pct(rss[b], .5):.1f} MB, "
              f"largest {max(rss[b]):.1f} MB")
    same = sum(1 for e in events if len({answers[(b, e)] for b in builds}) == 1)
    print(f"same answer in every build for {same} of {len(events)} prompts")
    return 0


def timed_runs(builds, events, runs, env, form, bare, model, cwd):
    load = os.getloadavg()[0]
    hook = {b: [] for b in builds}
    once = {b: [] for b in builds}
    rss = {b: [] for b in builds}
    answers = {}
    for r in range(runs):
        event = events[r % len(events)]
        for b in builds:
            t = time.monotonic()
            p = subprocess.Popen([os.path.join(b, "vorn-mcp"), "hook", "recall"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=env)
            p.stdin.write(event)
            p.stdin.close()
            out = p.stdout.read()
            _, _, usage = os.wait4(p.pid, 0)
            hook[b].append((time.monotonic() - t) * 1000)
            rss[b].append(usage.ru_maxrss / 1024.0)
            if not out.strip():
                sys.exit(f"{b}: the hook quoted nothing (run {r + 1}): is the home embedded "
                         f"with {model}, and is {cwd} one of its projects?")
            answers[(b, event)] = out
            t = time.monotonic()
            code = subprocess.call([bare, form], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            if code != 0:
                sys.exit(f"model_once failed on {form}")
            once[b].append((time.monotonic() - t) * 1000)
    return hook, once, rss, answers, load


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
