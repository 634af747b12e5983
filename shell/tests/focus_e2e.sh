#!/usr/bin/env bash
# The keyboard and the clipboard as a person meets them in the running
# application, on a virtual display with a private session bus (run it
# through under_xvfb; with or without a window manager), where another
# program holds what it holds in real use: the keyboard focus (an xkeys
# window standing in for the application in front), the tray (a stand-in
# panel) and the clipboard manager (xkeys too).
#   - the tray's "Open at login" is marked once the first start wrote the
#     autostart entry;
#   - after a click in home, with another program in front: Super+Shift+K
#     gives the picker the keyboard (typed letters filter it, none reach the
#     other program), Esc collapses it;
#   - the tray's "Open Vorn" gives home the keyboard;
#   - a grab on the clipboard outlives vorn: the clipboard manager keeps it.
# Usage: focus_e2e.sh VORN XKEYS VORN_DEV
set -euo pipefail
vorn=$1
xkeys=$2
XKEYS=$2
vorn_dev=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=helpers/desktop_test.sh
. "$here/helpers/desktop_test.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  exec 4>&- 5>&- 6>&- 2>/dev/null || true
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  remove_work "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/vorn.log "$work"/front.out "$work"/manager.out; do
    [ -f "$log" ] && sed "s|^|  $(basename "$log"): |" "$log"
  done
  [ -f "$work/tray.log" ] && tail -3 "$work/tray.log" | sed 's/^/  tray: /'
  exit 1
}
within() { wait_until "$@"; }

export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DOWNLOAD_DIR
mkdir -p "$HOME/Downloads"
data="$HOME/.local/share/app.vorn.desktop"
mkdir -p -m 700 "$HOME/.local/share" "$data"
touch "$data/onboarded"
cat >"$work/fixture.json" <<'JSON'
{"sessions":[{"session_id":"https://chatgpt.com/c/6f1e","source":"chatgpt","title":"Tuning the cache for the search page",
  "project":"chatgpt","ended_at":1760000000000,
  "turns":[["You","How should I size the cache for the search page?"],["Assistant","Start with 64 MB and measure."]]},
 {"session_id":"https://chatgpt.com/c/71aa","source":"chatgpt","title":"Planning the garden beds",
  "project":"chatgpt","ended_at":1759990000000,
  "turns":[["You","Where do the tomatoes go?"],["Assistant","The sunny bed by the wall."]]}]}
JSON
"$vorn_dev" fixture "$work/fixture.json" >/dev/null

# Starts a helper with its input on a pipe of ours (fd $1) and its output in
# $work/$2, and waits for its first line.
helper() {
  local fd=$1 name=$2
  shift 2
  mkfifo "$work/$name.in"
  "$@" <"$work/$name.in" >"$work/$name.out" 2>&1 &
  pids+=($!)
  eval "exec $fd>\"$work/$name.in\""
  within 40 test -s "$work/$name.out" || fail "$name did not start"
}
helper 4 tray /usr/bin/python3 "$here/helpers/fake_tray_host.py" "$work/tray.log"
helper 5 manager "$xkeys" manager
grep -qx managing "$work/manager.out" || fail "the clipboard manager: $(cat "$work/manager.out")"
# Toolkit accessibility on, so the pill's page can be read.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
  >/dev/null 2>"$work/a11y.log" || fail "no accessibility bus: $(cat "$work/a11y.log")"

# The window's size (by role), and whether it is that size.
size_of() { window_geometry "$1" | cut -d+ -f1; }
is_size() { [ "$(size_of "$1")" = "$2" ]; }
has_focus() { focus_is "$1"; }
# Whether the window $1 shows its page (more than one colour) where it is on
# the screen.
painted() { [ "$("$xkeys" shade "$1" 2>/dev/null | cut -d' ' -f1)" -gt 1 ] 2>/dev/null; }
found() { [ -n "$(window_id "$1")" ]; }

"$vorn" >"$work/vorn.log" 2>&1 &
vorn_pid=$!
pids+=("$vorn_pid")
within 90 found pill || fail "no pill window within 60 s"
within 90 found home || fail "no home window within 60 s"
pill=$(window_id pill)
home=$(window_id home)
within 30 window_shown home || fail "home did not show"
within 30 is_size pill 112x24 || fail "the pill is $(size_of pill), not collapsed"
within 90 painted "$home" || fail "home's page did not paint within 60 s"

# The login item: this first start registered it; the panel shows it so.
within 30 test -f "$HOME/.config/autostart/app.vorn.desktop.desktop" || fail "no autostart entry was written"
marked() {
  echo show >&4
  sleep 0.2
  tail -1 "$work/tray.log" | /usr/bin/python3 -c 'import json, sys; sys.exit(json.load(sys.stdin)["menu"][4]["state"] != 1)'
}
within 30 marked || fail "the tray's Open at login is not marked once the autostart entry exists"
echo "tray: Open at login is marked once the autostart entry was written"
# The desktop's startup-applications tool removes the entry while vorn runs:
# the mark goes off; choosing the item then writes the entry again, and the
# mark shows it.
entry="$HOME/.config/autostart/app.vorn.desktop.desktop"
rm "$entry"
unmarked() { ! marked; }
within 30 unmarked || fail "the tray's Open at login stays marked after the autostart entry was removed"
echo "click 4" >&4
within 30 test -f "$entry" || fail "choosing Open at login with the entry removed did not write it"
within 30 marked || fail "the tray's Open at login is not marked after choosing it wrote the entry"
echo "tray: Open at login follows the autostart entry removed by another program, and writes it again"

# A click in home (GTK notes the time), then another program takes the focus.
IFS='x+' read -r hw hh hx hy <<<"$(window_geometry home)"
"$xkeys" click $((hx + hw / 2)) $((hy + hh - 60))
sleep 0.3
helper 6 front "$xkeys" window "the application in front"
front=$(head -1 "$work/front.out")
within 10 has_focus "$front" || fail "the other program does not hold the focus"

"$xkeys" chord Super_L Shift_L k
within 10 is_size pill 560x380 || fail "Super+Shift+K: the pill is $(size_of pill)"
within 10 has_focus "$pill" || fail "Super+Shift+K showed the picker without the keyboard (focus: $(focused_window))"
echo "Super+Shift+K: the picker has the keyboard"
# The person sees the list, then types.
/usr/bin/python3 "$here/helpers/pill_page.py" "Tuning the cache" >"$work/page.txt" 2>&1 ||
  fail "the picker does not list the conversations: $(cat "$work/page.txt")"
"$xkeys" type tun
/usr/bin/python3 "$here/helpers/pill_page.py" --typed tun "Tuning the cache" >"$work/page.txt" 2>&1 ||
  fail "typing did not filter the picker: $(cat "$work/page.txt")"
sed 's/^/typed "tun": /' "$work/page.txt"
"$xkeys" chord Escape
within 10 is_size pill 112x24 || fail "Esc left the pill at $(size_of pill)"
echo "Esc: collapsed"
grep -E '^key (t|u|n|Escape)$' "$work/front.out" && fail "keys meant for the picker reached the other program"

# The other program in front again; the tray's "Open Vorn".
echo focus >&6
within 10 has_focus "$front" || fail "the other program did not take the focus back"
echo "click 0" >&4
within 10 has_focus "$home" || fail "Open Vorn showed home without the keyboard (focus: $(focused_window))"
echo "Open Vorn: home has the keyboard"

# Under a window manager with workspaces: home stays open on the first one
# while the person moves to another (a pager asks, as one does). Both ways of
# asking for home bring it to the workspace shown, with the keyboard: the
# tray's "Open Vorn", and "Open Vorn" (Ctrl+O) in the picker there.
if under_window_manager; then
  workspaces=$(xprop -root _NET_NUMBER_OF_DESKTOPS | awk '{print $3}')
  [ "${workspaces:-1}" -ge 3 ] || fail "$VORN_TEST_WM offers ${workspaces:-no} workspaces, not 4"
  workspace_shown() { [ "$(xprop -root _NET_CURRENT_DESKTOP | awk '{print $3}')" = "$1" ]; }
  home_on() { [ "$(xprop -id "$home" _NET_WM_DESKTOP | awk '{print $3}')" = "$1" ]; }
  active_is() { [ "$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $5}')" = "$1" ]; }
  here_with_keyboard() { workspace_shown "$1" && home_on "$1" && active_is "$home" && has_focus "$home"; }
  where_home_is() {
    echo "workspace shown $(xprop -root _NET_CURRENT_DESKTOP | awk '{print $3}'), home on" \
      "$(xprop -id "$home" _NET_WM_DESKTOP | awk '{print $3}'), active window" \
      "$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $5}'), focus $(focused_window)," \
      "home's state: $(xprop -id "$home" _NET_WM_STATE | cut -d= -f2)"
  }
  home_desktop=$(xprop -id "$home" _NET_WM_DESKTOP | awk '{print $3}')
  [ "$home_desktop" = 0 ] || fail "home opened on workspace $home_desktop, not the first"

  "$XKEYS" desktop 1
  within 10 workspace_shown 1 || fail "workspace 1 was not shown: $(where_home_is)"
  echo "click 0" >&4
  within 10 here_with_keyboard 1 ||
    fail "the tray's Open Vorn on workspace 1 left home where it was: $(where_home_is)"
  echo "Open Vorn on workspace 1: home came to workspace 1, with the keyboard"

  "$XKEYS" desktop 2
  within 10 workspace_shown 2 || fail "workspace 2 was not shown: $(where_home_is)"
  "$XKEYS" chord Super_L Shift_L k
  within 10 is_size pill 560x380 || fail "Super+Shift+K on workspace 2: the pill is $(size_of pill)"
  within 10 has_focus "$pill" || fail "Super+Shift+K on workspace 2 showed the picker without the keyboard"
  "$XKEYS" chord Control_L o
  within 10 here_with_keyboard 2 ||
    fail "the picker's Open Vorn on workspace 2 left home where it was: $(where_home_is)"
  within 10 is_size pill 112x24 || fail "the picker's Open Vorn left the pill at $(size_of pill)"
  echo "the picker's Open Vorn on workspace 2: home came to workspace 2, with the keyboard"

  "$XKEYS" desktop 0
  within 10 workspace_shown 0 || fail "workspace 0 was not shown again"
fi

# A grab on the clipboard, then vorn ends: the clipboard manager keeps it.
for try in 1 2 3; do
  "$xkeys" tap Super_R 200 >/dev/null
  within 10 sh -c "'$xkeys' clipboard text/uri-list | grep -q '^file://'" && break
  [ "$try" = 3 ] && fail "no grab reached the clipboard after three double taps"
done
uri=$("$xkeys" clipboard text/uri-list)
kill -TERM "$vorn_pid"
within 30 sh -c "! kill -0 $vorn_pid 2>/dev/null" || fail "vorn did not end after SIGTERM"
wait "$vorn_pid" || fail "vorn ended with $? after SIGTERM"
grep -q '^kept [1-9]' "$work/manager.out" || fail "vorn did not hand the clipboard to the manager"
[ "$("$xkeys" clipboard text/uri-list)" = "$uri" ] || fail "the grab left the clipboard with vorn"
echo "after vorn ended, the clipboard manager holds the grab: $(tr -d '\r' <<<"$uri")"
echo "PASS"
