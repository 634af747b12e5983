#!/usr/bin/env bash
# End to end, on a virtual display with a private session bus (run it through
# under_xvfb): vorn starts, shows its windows (found by role and class), a
# second start hands over and ends at once with status 0, and SIGTERM ends the
# application with status 0. Usage: vorn_e2e.sh VORN
set -euo pipefail
vorn=$1

for tool in xprop xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/vorn.log" ] && sed 's/^/  vorn: /' "$work/vorn.log"
  exit 1
}

export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME

# Programs that end without touching the display.
"$vorn" --help | grep -q "^Usage: vorn" || fail "--help prints no usage"
set +e
"$vorn" --no-such-option 2>"$work/err"; status=$?
env -u DISPLAY "$vorn" 2>"$work/nodisplay"; nodisplay=$?
set -e
[ "$status" -eq 2 ] || fail "an unknown option ended with $status, not 2"
[ "$nodisplay" -eq 1 ] || fail "without a display vorn ended with $nodisplay, not 1"
grep -q "vorn-mcp" "$work/nodisplay" || fail "without a display the message does not point at vorn-mcp"

# The application's top-level windows: "id role class mapstate" per line.
windows() {
  local id role class state
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    class=$(xprop -id "$id" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
    [ "$class" = '"vorn", "Vorn"' ] || continue
    role=$(xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | sed -n 's/^WM_WINDOW_ROLE(STRING) = "\(.*\)"$/\1/p')
    state=$(xwininfo -id "$id" 2>/dev/null | sed -n 's/^ *Map State: //p')
    echo "$id ${role:--} $state"
  done
}
role_state() { windows | awk -v r="$1" '$2 == r {print $3}'; }

"$vorn" >"$work/vorn.log" 2>&1 &
pid=$!
# A first start: the welcome window; the pill waits, hidden, for onboarding to end.
for _ in $(seq 600); do
  [ "$(role_state welcome)" = IsViewable ] && break
  kill -0 "$pid" 2>/dev/null || fail "vorn ended before its welcome window showed"
  sleep 0.1
done
[ "$(role_state welcome)" = IsViewable ] || fail "no welcome window showed within 60 s: $(windows)"
echo "windows:"; windows | sed 's/^/  /'
[ "$(role_state pill)" = IsUnMapped ] || fail "the pill is not there, hidden, before onboarding ends"
[ "$(role_state home)" = IsUnMapped ] || fail "the home window is not there, hidden"
[ "$(role_state backdrop)" = IsUnMapped ] || fail "the backdrop window is not there, hidden"
pill_id=$(windows | awk '$2 == "pill" {print $1}')
xwininfo -id "$pill_id" | grep -q "Width: 232" || fail "the pill is not 232 wide"
xwininfo -id "$pill_id" | grep -q "Height: 52" || fail "the pill is not 52 high"
xprop -id "$pill_id" _NET_WM_WINDOW_TYPE | grep -q UTILITY || fail "the pill is not a utility window"

# Later starts hand over their arguments and end at once with status 0.
for args in "" "vorn://auth?code=abc" "https://example.com/ignored"; do
  set +e
  start=$(date +%s%N)
  # shellcheck disable=SC2086
  timeout 30 "$vorn" $args; status=$?
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  set -e
  [ "$status" -eq 0 ] || fail "a second start with '$args' ended with $status"
  echo "second start with '${args}': status 0 after ${took} ms"
  kill -0 "$pid" 2>/dev/null || fail "the first vorn ended after a second start"
done
[ "$(windows | awk '$2 == "pill"' | wc -l)" -eq 1 ] || fail "a second start made a second pill"

# The first start made the index and the desktop entry for vorn:// links.
[ -f "$HOME/.local/share/app.vorn.desktop/index.sqlite" ] || fail "no index was made"
entry="$HOME/.local/share/applications/app.vorn.desktop.desktop"
grep -q "^MimeType=x-scheme-handler/vorn;$" "$entry" || fail "no desktop entry for vorn:// links"
grep -q "^Exec=$vorn %u$" "$entry" || fail "the desktop entry does not start this vorn"

# SIGTERM: an orderly end with status 0.
kill -TERM "$pid"
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "vorn did not end within 30 s of SIGTERM"
set +e
wait "$pid"; status=$?
set -e
pid=""
[ "$status" -eq 0 ] || fail "vorn ended with $status after SIGTERM"
[ -z "$(windows)" ] || fail "windows are left after the end"
echo "PASS"
