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
XKEYS=$xkeys
# shellcheck source=helpers/desktop_test.sh
. "$here/helpers/desktop_test.sh"

for tool in xprop xwininfo curl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    kill -KILL "$p" 2>/dev/null || true
  done
  remove_work "$work"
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
wait_until 60 grep -q ready "$work/daemon.out" || fail "the fake notification service did not start"

# "WxH+X+Y MapState" of the pill.
shape() { vorn_windows | awk '$2 == "pill" {print $4, $3; exit}'; }
shape_is() { [ "$(shape)" = "$1" ]; }
wait_shape() {
  wait_until 30 shape_is "$1" || fail "${2}: the pill is $(shape), not $1"
}
notes() { wc -l <"$work/notes.log"; }
# Whether a notification with this text ($1) comes within $2 seconds.
note_within() { wait_until "$2" grep -qF -- "$1" "$work/notes.log"; }
wait_note() {
  # Up to 60 s: a grab on a loaded machine (tests run side by side) is slow.
  note_within "$1" 60 || fail "no notification with $1"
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

vorn_runs() { kill -0 "$vorn_pid" 2>/dev/null || fail "vorn ended before its pill showed"; }
pill_shown() { vorn_runs && window_shown pill; }
# The pill shows before the application takes its picker shortcut, and a
# key pressed in between is lost: each start waits until the tray (a
# stand-in panel, one per start, its input on fd 5) shows the shortcut on
# "Pick a conversation", which the application does once it holds it.
tray_shows_shortcut() {
  echo show >&5
  tail -1 "$work/tray-$1" 2>/dev/null |
    /usr/bin/python3 -c 'import json, sys; sys.exit(not any(i["shortcut"] for i in json.load(sys.stdin)["menu"]))' 2>/dev/null
}
start_vorn() {
  mkfifo "$work/tray-$1.in"
  /usr/bin/python3 "$here/helpers/fake_tray_host.py" "$work/tray-$1" <"$work/tray-$1.in" >"$work/tray-$1.out" 2>&1 &
  tray_pid=$!
  pids+=("$tray_pid")
  exec 5>"$work/tray-$1.in"
  wait_until 60 grep -q ready "$work/tray-$1.out" || fail "the stand-in tray did not start: $(cat "$work/tray-$1.out")"
  "$vorn" >"$work/$1" 2>&1 &
  vorn_pid=$!
  pids+=("$vorn_pid")
  wait_until 90 pill_shown || fail "no pill showed within 90 s"
  pill=$(window_id pill)
  wait_until 90 tray_shows_shortcut "$1" ||
    fail "the tray never showed the picker's shortcut: $(tail -1 "$work/tray-$1" 2>/dev/null)"
}
vorn_ended() { ! kill -0 "$vorn_pid" 2>/dev/null; }
tray_ended() { ! kill -0 "$tray_pid" 2>/dev/null; }
stop_vorn() {
  kill -TERM "$vorn_pid"
  wait_until 60 vorn_ended || fail "vorn did not end after SIGTERM"
  wait "$vorn_pid" || fail "vorn ended with $? after SIGTERM"
  # The stand-in tray ends when its input closes.
  exec 5>&-
  wait_until 60 tray_ended || fail "the stand-in tray did not end"
}

collapsed="112x24+584+28 IsViewable"
expanded="560x380+360+24 IsViewable"

start_vorn vorn.log
wait_shape "$collapsed" "after an onboarded start"
echo "pill collapsed: $(shape)"
"$xkeys" chord Super_L Shift_L k
wait_shape "$expanded" "after Super+Shift+K"
echo "Super+Shift+K: $(shape)"
"$xkeys" chord Super_L Shift_L k
wait_shape "$collapsed" "after Super+Shift+K again"
echo "Super+Shift+K again: $(shape)"
"$xkeys" chord Super_L Shift_L k
wait_shape "$expanded" "before the click outside"
"$xkeys" click 60 700
wait_shape "$collapsed" "after a click outside"
echo "a click outside: $(shape)"

# Under a window manager, beside another application's window that holds
# the focus: the pill is kept above it and on every workspace, the picker
# takes the focus when it opens and gives it back when it closes.
if under_window_manager; then
  mkfifo "$work/other.in"
  "$xkeys" window "Another application" <"$work/other.in" >"$work/other.out" &
  pids+=($!)
  exec 4>"$work/other.in"
  wait_until 30 test -s "$work/other.out" || fail "another application's window did not show"
  other=$(cat "$work/other.out")
  wait_until 30 focus_is "$other" || fail "another application's window did not take the focus: $(focused_window)"
  # A click outside collapses the pill twice (the click, then the page
  # losing the focus), and each collapse maps it again: the manager states
  # it anew once it has taken it up.
  above() { state=$(xprop -id "$pill" _NET_WM_STATE) && grep -q _NET_WM_STATE_ABOVE <<<"$state"; }
  wait_until 30 above || fail "the pill is not kept above: $state"
  everywhere() {
    desktop=$(xprop -id "$pill" _NET_WM_DESKTOP | awk '{print $3}')
    grep -q _NET_WM_STATE_STICKY <<<"$state" || [ "$desktop" = 4294967295 ]
  }
  wait_until 30 everywhere || fail "the pill is not on every workspace: $state, desktop $desktop"
  # Bottom to top, as the window manager stacks them.
  above_other() {
    xprop -root _NET_CLIENT_LIST_STACKING | tr -d , | tr ' ' '\n' |
      awk -v o="$other" -v p="$pill" '$1 == o {seen = 1} $1 == p && seen {found = 1} END {exit !found}'
  }
  above_other || fail "the pill is below the focused window: $(xprop -root _NET_CLIENT_LIST_STACKING)"
  echo "under $VORN_TEST_WM: the pill is kept above the focused window ($state, desktop $desktop)"

  "$xkeys" chord Super_L Shift_L k
  wait_shape "$expanded" "after Super+Shift+K beside another application"
  wait_until 30 focus_is "$pill" || fail "the open picker does not have the focus: $(focused_window)"
  above_other || fail "the open picker is below the other window"
  "$xkeys" chord Super_L Shift_L k
  wait_shape "$collapsed" "after Super+Shift+K again beside another application"
  wait_until 30 focus_is "$other" ||
    fail "the closed picker did not give the focus back to $other: $(focused_window)"
  echo "under $VORN_TEST_WM: the picker took the focus when it opened and gave it back when it closed"

  # Another workspace: the other window goes, the pill stays where it was.
  "$xkeys" desktop 2
  on_second() { xprop -root _NET_CURRENT_DESKTOP | grep -q '= 2$' && ! window_shown home; }
  wait_until 30 on_second || fail "workspace 2 was not shown: $(xprop -root _NET_CURRENT_DESKTOP)"
  other_hidden() { ! "$xkeys" windows | grep "^$other " | grep -q IsViewable; }
  wait_until 30 other_hidden || fail "the other window still shows on workspace 2"
  wait_shape "$collapsed" "on workspace 2"
  "$xkeys" chord Super_L Shift_L k
  wait_shape "$expanded" "after Super+Shift+K on workspace 2"
  "$xkeys" chord Super_L Shift_L k
  wait_shape "$collapsed" "after Super+Shift+K again on workspace 2"
  "$xkeys" desktop 0
  on_first() { xprop -root _NET_CURRENT_DESKTOP | grep -q '= 0$'; }
  wait_until 30 on_first || fail "workspace 0 was not shown again"
  echo "under $VORN_TEST_WM: the pill shows and opens on workspace 2 too"
  exec 4>&-
fi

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
wait_until 30 grep -q holding "$work/hold.out" || fail "the other client does not hold Super+Shift+K"
# Toolkit accessibility on for this start, so the page can be read.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
  >/dev/null 2>"$work/a11y.log" || fail "no accessibility bus: $(cat "$work/a11y.log")"
start_vorn vorn-fallback.log
wait_shape "$collapsed" "after the second start"
"$xkeys" chord Super_L Shift_L j
wait_shape "$expanded" "after Super+Shift+J"
echo "Super+Shift+K held elsewhere; Super+Shift+J: $(shape)"
/usr/bin/python3 "$here/helpers/pill_page.py" "Tuning the cache for the search page" 120 >"$work/page.txt" 2>&1 ||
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
