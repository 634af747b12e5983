#!/usr/bin/env bash
# The pill, the picker shortcut, the double tap and the quick grab in the
# running application, on a virtual display with a private session bus (run
# it through under_xvfb), driven by XTest as a person would drive them:
#   - the collapsed pill is 112 x 24 at the top centre; the shortcut makes it
#     560 x 380 and again 112 x 24; a click outside collapses it;
#   - two taps of right Super 200 ms apart on an empty index: "Nothing to grab
#     yet"; 500 ms apart: nothing;
#   - a stored conversation grabbed: its file in Downloads, on the clipboard as
#     text/uri-list (read by another X client), the notification; the drop key
#     puts it back;
#   - another X client holding Super+Shift+K before the start: Super+Shift+J
#     opens the picker, and the bridge's notification names it;
#   - the pill's page in WebKitGTK, read through the accessibility bus as a
#     screen reader reads it: expanded, it lists the stored conversation.
# Usage: pill_e2e.sh VORN XKEYS VORN_DEV
set -euo pipefail
vorn=$1
xkeys=$2
vorn_dev=$3
here=$(cd "$(dirname "$0")" && pwd)

for tool in xprop xwininfo curl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    kill -KILL "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/vorn*.log; do
    [ -f "$log" ] && sed "s|^|  $(basename "$log"): |" "$log"
  done
  [ -f "$work/notes.log" ] && sed 's/^/  notification: /' "$work/notes.log"
  exit 1
}

export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DOWNLOAD_DIR
mkdir -p "$HOME/Downloads"
data="$HOME/.local/share/app.vorn.desktop"
mkdir -p -m 700 "$HOME/.local/share" "$data"
touch "$data/onboarded"

# The desktop's notification service, a fake one that writes what it shows.
: >"$work/notes.log"
/usr/bin/python3 "$here/helpers/fake_notification_daemon.py" "$work/notes.log" >"$work/daemon.out" &
pids+=($!)
for _ in $(seq 100); do
  grep -q ready "$work/daemon.out" 2>/dev/null && break
  sleep 0.1
done
grep -q ready "$work/daemon.out" || fail "the fake notification service did not start"

# The application's window with this role: "id".
window_of() {
  local id role class
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    class=$(xprop -id "$id" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
    [ "$class" = '"vorn", "Vorn"' ] || continue
    role=$(xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | sed -n 's/^WM_WINDOW_ROLE(STRING) = "\(.*\)"$/\1/p')
    [ "$role" = "$1" ] && echo "$id" && return 0
  done
  return 0
}
# "WxH+X+Y MapState" of a window.
shape() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {s=$3}
    END {printf "%sx%s+%s+%s %s\n", w, h, x, y, s}'
}
wait_shape() {
  for _ in $(seq 100); do
    [ "$(shape "$pill")" = "$1" ] && return 0
    sleep 0.05
  done
  fail "${2}: the pill is $(shape "$pill"), not $1"
}
notes() { wc -l <"$work/notes.log"; }
# Whether a notification with this text ($1) comes within $2 seconds.
note_within() {
  local i
  for i in $(seq $(($2 * 20))); do
    grep -qF -- "$1" "$work/notes.log" && return 0
    sleep 0.05
  done
  return 1
}
wait_note() {
  # Up to 20 s: a grab on a loaded machine (tests run side by side) is slow.
  note_within "$1" 20 || fail "no notification with $1"
}
# Two taps 200 ms apart, until the notification comes (three tries, as a
# person taps again): on a loaded machine the display server may run the two
# presses more than 450 ms apart. Then the notifications settle, so a late
# one is not taken for what the next step caused.
double_tap_until() {
  local try
  for try in 1 2 3; do
    "$xkeys" tap "$1" 200 >/dev/null
    if note_within "$2" 10; then
      [ "$try" = 1 ] || echo "(double tap of $1 answered at try $try)"
      break
    fi
    [ "$try" = 3 ] && fail "no notification with $2 after three double taps of $1"
  done
  local count
  count=$(notes)
  while sleep 2; [ "$(notes)" != "$count" ]; do count=$(notes); done
}

start_vorn() {
  "$vorn" >"$work/$1" 2>&1 &
  vorn_pid=$!
  pids+=("$vorn_pid")
  for _ in $(seq 600); do
    pill=$(window_of pill)
    [ -n "$pill" ] && [ "$(shape "$pill" | awk '{print $2}')" = IsViewable ] && return 0
    kill -0 "$vorn_pid" 2>/dev/null || fail "vorn ended before its pill showed"
    sleep 0.1
  done
  fail "no pill showed within 60 s"
}
stop_vorn() {
  kill -TERM "$vorn_pid"
  for _ in $(seq 300); do
    kill -0 "$vorn_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$vorn_pid" 2>/dev/null && fail "vorn did not end after SIGTERM"
  wait "$vorn_pid" || fail "vorn ended with $? after SIGTERM"
}

collapsed="112x24+584+28 IsViewable"
expanded="560x380+360+24 IsViewable"

start_vorn vorn.log
wait_shape "$collapsed" "after an onboarded start"
echo "pill collapsed: $(shape "$pill")"
"$xkeys" chord Super_L Shift_L k
wait_shape "$expanded" "after Super+Shift+K"
echo "Super+Shift+K: $(shape "$pill")"
"$xkeys" chord Super_L Shift_L k
wait_shape "$collapsed" "after Super+Shift+K again"
echo "Super+Shift+K again: $(shape "$pill")"
"$xkeys" chord Super_L Shift_L k
wait_shape "$expanded" "before the click outside"
"$xkeys" click 60 700
wait_shape "$collapsed" "after a click outside"
echo "a click outside: $(shape "$pill")"

# Nothing stored: two taps 200 ms apart say so; 500 ms apart are no double tap.
double_tap_until Super_R '"title": "Nothing to grab yet", "body": "Open a conversation with any AI and press it again."'
echo "two taps 200 ms apart on an empty index: Nothing to grab yet"
before=$(notes)
"$xkeys" tap Super_R 500 >/dev/null
sleep 1.5
[ "$(notes)" -eq "$before" ] || fail "taps 500 ms apart notified: $(tail -1 "$work/notes.log")"
echo "two taps 500 ms apart: no notification"

# A stored conversation: grabbed into Downloads and onto the clipboard.
cat >"$work/fixture.json" <<'JSON'
{"sessions":[{"session_id":"https://chatgpt.com/c/6f1e","source":"chatgpt","title":"Tuning the cache for the search page",
  "project":"chatgpt","ended_at":1760000000000,
  "turns":[["You","How should I size the cache for the search page?"],["Assistant","Start with 64 MB and measure."]]}]}
JSON
"$vorn_dev" fixture "$work/fixture.json" >/dev/null
double_tap_until Super_R '"title": "ChatGPT is on your clipboard", "body": "Tuning the cache for the search page. Open a new chat in any AI and it lands there, or press Ctrl+V."'
uri=$("$xkeys" clipboard text/uri-list | tr -d '\r')
case "$uri" in
  "file://$HOME/Downloads/"*.md) ;;
  *) fail "the clipboard holds '$uri', not a file in Downloads" ;;
esac
file=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1][7:]))' "$uri")
[ -f "$file" ] || fail "the grabbed file $file does not exist"
grep -q "Start with 64 MB" "$file" || fail "the grabbed file does not hold the conversation"
"$xkeys" clipboard | grep -qx 'x-special/gnome-copied-files' || fail "no x-special/gnome-copied-files target"
echo "grabbed: $uri"
double_tap_until Control_L '"title": "Back on your clipboard", "body": "Press Ctrl+V to attach it wherever you are."'
echo "dropped back: $(tail -1 "$work/notes.log")"

# The bridge names the shortcut as registered (when it runs: the port may be
# taken on a shared machine).
bridge_says() {
  if grep -q "the browser bridge is not running" "$work/$1"; then
    echo "the bridge did not start here; its notification is not checked"
    return 0
  fi
  curl -s -o /dev/null -X POST -H "Origin: chrome-extension://abcdefghijklmnopabcdefghijklmnop" \
    --data "{\"source\":\"$2\"}" http://127.0.0.1:17872/opened || fail "the bridge did not answer"
  wait_note "\"title\": \"1 conversations Vorn can hand $2\", \"body\": \"$3\""
  echo "bridge: $3"
}
bridge_says vorn.log ChatGPT "Press Super+Shift+K to pick one."
stop_vorn

# Another program holds Super+Shift+K: the picker takes Super+Shift+J.
mkfifo "$work/hold.in"
"$xkeys" hold super+shift k <"$work/hold.in" >"$work/hold.out" &
pids+=($!)
exec 3>"$work/hold.in"
for _ in $(seq 100); do
  grep -q holding "$work/hold.out" 2>/dev/null && break
  sleep 0.05
done
grep -q holding "$work/hold.out" || fail "the other client does not hold Super+Shift+K"
# Toolkit accessibility on for this start, so the page can be read.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
  >/dev/null 2>"$work/a11y.log" || fail "no accessibility bus: $(cat "$work/a11y.log")"
start_vorn vorn-fallback.log
wait_shape "$collapsed" "after the second start"
"$xkeys" chord Super_L Shift_L j
wait_shape "$expanded" "after Super+Shift+J"
echo "Super+Shift+K held elsewhere; Super+Shift+J: $(shape "$pill")"
/usr/bin/python3 "$here/helpers/pill_page.py" "Tuning the cache for the search page" >"$work/page.txt" 2>&1 ||
  fail "the expanded pill's page does not list the conversation: $(cat "$work/page.txt")"
grep -qx "header: Pick up where you stopped" "$work/page.txt" && grep -qx "header: 1 conversation · type to filter" "$work/page.txt" ||
  fail "the picker's header: $(cat "$work/page.txt")"
sed 's/^/the pill page: /' "$work/page.txt"
"$xkeys" chord Super_L Shift_L j
wait_shape "$collapsed" "after Super+Shift+J again"
bridge_says vorn-fallback.log Gemini "Press Super+Shift+J to pick one."
stop_vorn
exec 3>&-
echo "PASS"
