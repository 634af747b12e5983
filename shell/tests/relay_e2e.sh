#!/usr/bin/env bash
# A whole relay in the running application, on a virtual display with a
# private session bus (run it through under_xvfb): a Claude Code transcript
# that ends at the usage limit, in a project folder whose name holds a space
# and a quote; the relay switched on and the agent named by VORN_RELAY_AGENT.
# The usage-limit monitor's first pass writes the conversation and the
# script, a stand-in terminal (first on PATH as x-terminal-emulator) gets the
# script as one argument and runs it, and the stand-in agent starts in the
# project folder with the prompt as its one argument; the notification says
# the conversation carries on. The autostart entry was written once.
# Usage: relay_e2e.sh VORN VORN_DEV
set -euo pipefail
vorn=$1
vorn_dev=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=helpers/desktop_test.sh
. "$here/helpers/desktop_test.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  remove_work "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/vorn.log" ] && sed 's/^/  vorn: /' "$work/vorn.log"
  [ -f "$work/notes.log" ] && sed 's/^/  notification: /' "$work/notes.log"
  exit 1
}

export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME VORN_EMBED_MODEL
data="$HOME/.local/share/app.vorn.desktop"
mkdir -p -m 700 "$HOME/.local/share" "$data"
touch "$data/onboarded"
project="$HOME/src/it's an \"app\""
mkdir -p "$project"

# The stopped session, as Claude Code writes it.
/usr/bin/python3 - "$HOME" "$project" <<'PY'
import json, os, sys
home, cwd = sys.argv[1], sys.argv[2]
def user(text, ts):
    return {"type": "user", "cwd": cwd, "sessionId": "s", "gitBranch": "main", "uuid": "u",
            "message": {"role": "user", "content": text}, "timestamp": ts}
def said(text, ts):
    return {"type": "assistant", "cwd": cwd, "gitBranch": "main", "uuid": "a", "parentUuid": "u",
            "message": {"role": "assistant", "model": "m", "content": [{"type": "text", "text": text}]},
            "timestamp": ts}
lines = [user("Make the parser strict about $HOME and `quotes`", "2026-03-02T10:00:00.000Z"),
         said("Reading the parser first.", "2026-03-02T10:05:00.000Z"),
         user("Carry on with the tests.", "2026-03-02T10:30:00.000Z"),
         said("You've hit your session limit \u00b7 resets 5pm", "2026-03-02T10:41:00.000Z"),
         {"type": "custom-title", "customTitle": "Strict parser", "sessionId": "relay-e2e"}]
folder = os.path.join(home, ".claude/projects/-home-me-app")
os.makedirs(folder)
with open(os.path.join(folder, "relay-e2e.jsonl"), "w") as f:
    f.write("".join(json.dumps(l) + "\n" for l in lines))
PY

"$vorn_dev" invoke set_relay '{"on": true}' | grep -qx true || fail "the relay could not be switched on"

# The stand-in terminal and agent: each writes what it got, NUL-separated.
mkdir -p "$work/bin"
cat >"$work/bin/x-terminal-emulator" <<SH
#!/bin/sh
printf '%s\0' "\$@" >"$work/terminal.args"
[ "\$1" = -e ] && exec "\$2"
exit 2
SH
cat >"$work/bin/agent" <<SH
#!/bin/sh
{ pwd | tr -d '\n'; printf '\0'; printf '%s\0' "\$@"; } >"$work/agent.args"
SH
chmod +x "$work/bin/x-terminal-emulator" "$work/bin/agent"
export PATH="$work/bin:$PATH"
export VORN_RELAY_AGENT="$work/bin/agent"

: >"$work/notes.log"
/usr/bin/python3 "$here/helpers/fake_notification_daemon.py" "$work/notes.log" >"$work/daemon.out" &
pids+=($!)
wait_until 60 grep -q ready "$work/daemon.out" || fail "the fake notification service did not start"

"$vorn" >"$work/vorn.log" 2>&1 &
vorn_pid=$!
pids+=("$vorn_pid")
# The monitor's first pass comes 3 s after the start.
agent_started() {
  kill -0 "$vorn_pid" 2>/dev/null || fail "vorn ended before the relay"
  [ -s "$work/agent.args" ]
}
wait_until 90 agent_started || fail "no agent was started within 90 s"

relay="$data/relay"
md=$(ls "$relay"/*.md)
script=$(ls "$relay"/*.command)
[ "${md%.md}" = "${script%.command}" ] || fail "the two relay files do not share their stamp: $md $script"
[ "$(stat -c %a "$script")" = 755 ] || fail "the script is not 0755"
head -1 "$script" | grep -qx '#!/bin/sh' || fail "the script does not start with #!/bin/sh"
grep -q "Reading the parser first." "$md" || fail "the conversation file does not hold the conversation"

/usr/bin/python3 - "$work" "$project" "$script" "$md" <<'PY' || fail "the terminal or the agent got the wrong arguments"
import sys
work, project, script, md = sys.argv[1:]
terminal = open(work + "/terminal.args", "rb").read().split(b"\0")[:-1]
assert terminal == [b"-e", script.encode()], terminal
agent = open(work + "/agent.args", "rb").read().split(b"\0")[:-1]
assert len(agent) == 2, agent
assert agent[0] == project.encode(), agent[0]
prompt = agent[1].decode()
assert prompt.startswith('Claude Code hit its usage limit partway through "Strict parser".'), prompt
assert " is in " + md + ". Read that file first" in prompt, prompt
PY
wait_until 60 grep -qF "is carrying on in Codex, in a terminal." "$work/notes.log" || true
grep -qF "Strict parser is carrying on in Codex, in a terminal." "$work/notes.log" ||
  fail "no notification that the conversation carries on"
grep -qF "Claude Code hit its limit" "$work/notes.log" || fail "the notification's title is not the agent's"
grep -qx "Exec=$vorn" "$HOME/.config/autostart/app.vorn.desktop.desktop" ||
  fail "the autostart entry was not written for this program"

vorn_ended() { ! kill -0 "$vorn_pid" 2>/dev/null; }
kill -TERM "$vorn_pid"
wait_until 60 vorn_ended || fail "vorn did not end on SIGTERM"
echo "relay: $(basename "$md") and $(basename "$script"), the agent started in the project folder"
