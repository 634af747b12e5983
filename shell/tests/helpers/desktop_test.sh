# Shared by the desktop end-to-end scripts (sourced, with XKEYS set to the
# xkeys helper): waiting for a thing with a deadline, and the application's
# windows as the display has them, on bare X or under a window manager
# (VORN_TEST_WM, set by tests/support/under_xvfb).

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds or SECONDS have
# passed (measured in time, not in rounds: each round is slow on a loaded
# machine); whether it succeeded.
wait_until() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$until" ] && return 1
    sleep 0.1
  done
}

# The application's top-level windows, shown or not: "id role state WxH+X+Y"
# per line (role "-" when it has none, state as xwininfo's Map State).
vorn_windows() {
  "$XKEYS" windows | awk '$2 == "vorn" && $3 == "Vorn" {print $1, $4, $5, $6}'
}
# The window with this role: its id, its state, its "WxH+X+Y".
window_id() { vorn_windows | awk -v r="$1" '$2 == r {print $1; exit}'; }
window_state() { vorn_windows | awk -v r="$1" '$2 == r {print $3; exit}'; }
window_geometry() { vorn_windows | awk -v r="$1" '$2 == r {print $4; exit}'; }
# Whether the window with this role is mapped and viewable.
window_shown() { [ "$(window_state "$1")" = IsViewable ]; }
# The application window holding the keyboard focus, "none" when none does.
focused_window() { "$XKEYS" focus; }
focus_is() { [ "$(focused_window)" = "$1" ]; }

under_window_manager() { [ "${VORN_TEST_WM:-none}" != none ]; }

# Under a window manager: the window is managed, on the workspace shown (or
# on every one), and takes the focus when a taskbar asks for it. Prints what
# is wrong, if anything.
reachable() {
  local id=$1 desktop current
  xprop -root _NET_CLIENT_LIST | grep -qw "$id" || { echo "not managed by the window manager"; return 1; }
  desktop=$(xprop -id "$id" _NET_WM_DESKTOP | awk '{print $3}')
  current=$(xprop -root _NET_CURRENT_DESKTOP | awk '{print $3}')
  [ "$desktop" = "$current" ] || [ "$desktop" = 4294967295 ] ||
    { echo "on workspace $desktop while $current is shown"; return 1; }
  "$XKEYS" activate "$id"
  wait_until 30 focus_is "$id" || { echo "activated, the focus is on $(focused_window)"; return 1; }
}

# remove_work DIR: removes the test's folder DIR once nothing started with
# this script's HOME (a folder inside DIR) runs any more. The web engine's
# processes, and the media plugin scanner they start, end a moment after the
# application and write under its home until then: a plugin registry was seen
# to come back into the home while the folder was being removed, and the
# removal failed. Waits up to 60 s for them, then ends those left by process id.
remove_work() {
  local dir=$1 left
  case "$HOME" in
    "$dir"/*)
      wait_until 60 none_in_home || true
      left=$(processes_in_home)
      if [ -n "$left" ]; then
        # shellcheck disable=SC2086  # one process id a word
        kill -KILL $left 2>/dev/null || true
        wait_until 30 none_in_home || true
      fi
      ;;
  esac
  rm -rf "$dir"
}
# The processes given this script's HOME when they started, one id a line.
# What /proc shows is the environment a process was started with, so neither
# this script (its HOME was set after) nor the grep (run without one) counts.
processes_in_home() {
  local f
  for f in $(env -u HOME grep -lzxF -- "HOME=$HOME" /proc/[0-9]*/environ 2>/dev/null); do
    f=${f#/proc/}
    echo "${f%/environ}"
  done
}
none_in_home() { [ -z "$(processes_in_home)" ]; }
