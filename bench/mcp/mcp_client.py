"""What the vorn-mcp benchmarks share: a server talked to line by line, the
percentiles they print, a process's anonymous memory watched, the environment of a run on a home, and turns appended to a Claude Code transcript as
Claude Code writes them. Imported by the scripts beside it."""
import json
import os
import subprocess
import threading
import time
import uuid

PAGE = os.sysconf("SC_PAGE_SIZE")


def home_env(home, model):
    """The environment of a Vorn program run on the home at HOME with the
    model, whatever the caller's XDG folders say."""
    env = dict(os.environ, HOME=home, VORN_EMBED_MODEL=model)
    for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(k, None)
    return env


def pct(values, q):
    """The q-quantile (0..1) of the values, by nearest rank; nan for none."""
    v = sorted(values)
    if not v:
        return float("nan")
    i = max(0, min(len(v) - 1, int(-(-q * len(v) // 1)) - 1))
    return v[i]


class Server:
    """A vorn-mcp (or any program given as its binary) on pipes."""

    def __init__(self, binary, env):
        self.p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        self.next_id = 1

    def call(self, method, params=None):
        msg = {"id": self.next_id, "jsonrpc": "2.0", "method": method}
        if params is not None:
            msg["params"] = params
        self.next_id += 1
        self.p.stdin.write((json.dumps(msg) + "\n").encode())
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def initialize(self):
        return self.call("initialize", {"capabilities": {}, "clientInfo": {"name": "bench", "version": "1"},
                                        "protocolVersion": "2025-06-18"})

    def tool(self, name, args):
        return self.call("tools/call", {"name": name, "arguments": args})

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def last_uuid(path):
    """The uuid of the file's last line that has one (Claude Code chains each
    line to the one before it)."""
    with open(path, "rb") as f:
        f.seek(0, 2)
        size = f.tell()
        f.seek(max(0, size - (1 << 20)))
        tail = f.read().decode("utf-8", "replace").splitlines()
    for line in reversed(tail):
        try:
            u = json.loads(line).get("uuid")
        except (ValueError, AttributeError):
            continue
        if u:
            return u
    return None


def turn_line(sid, cwd, role, text, parent):
    now = time.time()
    ts = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(now)) + f".{int(now * 1000) % 1000:03d}Z"
    content = text if role == "user" else [{"type": "text", "text": text}]
    me = str(uuid.uuid4())
    line = json.dumps({"cwd": cwd, "gitBranch": "main", "isSidechain": False,
                       "message": {"content": content, "role": role},
                       "parentUuid": parent, "sessionId": sid, "timestamp": ts, "type": role,
                       "userType": "external", "uuid": me, "version": "2.1.38"})
    return line, me


def transcript_cwd(path):
    with open(path) as f:
        for line in f:
            try:
                cwd = json.loads(line).get("cwd")
            except ValueError:
                continue
            if cwd:
                return cwd
    return "/home/me/src/infra"


def append_turns(target, r, roles=("user", "assistant")):
    sid = target.rsplit("/", 1)[-1][:-6]
    parent = last_uuid(target)
    cwd = transcript_cwd(target)
    with open(target, "a") as f:
        for role in roles:
            text = f"the login timeout in the billing service, appended {r} {role} {uuid.uuid4().hex[:8]}"
            line, parent = turn_line(sid, cwd, role, text, parent)
            f.write(line + "\n")


def anonymous_mb(pid):
    """Resident anonymous memory (resident less file-backed and shared)."""
    with open(f"/proc/{pid}/statm") as f:
        parts = f.read().split()
    return (int(parts[1]) - int(parts[2])) * PAGE / (1 << 20)


class Sampler:
    """The highest anonymous memory of a process while it runs, sampled every
    few milliseconds until finish()."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = anonymous_mb(pid)
        self.stop = False
        self.t = threading.Thread(target=self.run)
        self.t.start()

    def run(self):
        while not self.stop:
            try:
                self.peak = max(self.peak, anonymous_mb(self.pid))
            except (OSError, ValueError):
                return
            time.sleep(0.003)

    def finish(self):
        self.stop = True
        self.t.join()
        return self.peak
