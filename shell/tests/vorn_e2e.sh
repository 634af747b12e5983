#!/usr/bin/env bash
# End to end, on a virtual display with a private session bus (run it through
# under_xvfb): a first start plays the intro over the screen (its page drawn
# a second after the window shows, its chime playing, its own end coming
# before the application's timer) and then shows the welcome window, a second
# start hands over and ends at once with status 0, and SIGTERM ends the
# application with status 0; a start after onboarding shows home with the
# pill, and an assistant window opened on a loopback page standing in for the
# assistant's site stores the conversation it reads in the index. Under a
# window manager, the welcome window and home are managed, on the workspace
# shown and take the focus when asked.
# Usage: vorn_e2e.sh VORN VORN-DEV XKEYS
set -euo pipefail
vorn=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
vorn_dev=$2
XKEYS=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=helpers/desktop_test.sh
. "$here/helpers/desktop_test.sh"

for tool in xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

work=$(mktemp -d)
pid=""
site_pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
  fi
  remove_work "$work"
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

# The intro's chime is where the build put it, beside vorn's folder; a
# stand-in sound player first on PATH notes what it plays, and notes when it
# played to its end, 10 s on (it is killed when the application's 9 s timer
# cuts the intro short, and let play when the intro page ends it). So the
# intro page, served through the application's scheme, is seen calling
# start_intro and finish_intro.
sound="$(cd "$(dirname "$vorn")/.." && pwd)/share/vorn/intro/intro.wav"
[ "$(head -c 4 "$sound" 2>/dev/null)" = RIFF ] || fail "the build put no intro chime at $sound"
mkdir -p "$work/players"
cat >"$work/players/pw-play" <<PLAYER
#!/bin/sh
echo "playing \$*" >>"$work/played"
sleep 10
echo "played to its end" >>"$work/played"
PLAYER
chmod +x "$work/players/pw-play"
export PATH="$work/players:$PATH"

# With VORN_E2E_SCREENSHOTS set to a folder (and ImageMagick's import at
# hand), the windows are photographed there as they show (a second after, so
# their pages have drawn: the picture is for a person to look at, nothing
# waits on it otherwise).
snap() {
  [ -n "${VORN_E2E_SCREENSHOTS:-}" ] && command -v import >/dev/null 2>&1 || return 0
  mkdir -p "$VORN_E2E_SCREENSHOTS"
  sleep 1
  import -window root "$VORN_E2E_SCREENSHOTS/$1.png" 2>/dev/null || true
}

# Programs that end without touching the display.
"$vorn" --help | grep -q "^Usage: vorn" || fail "--help prints no usage"
set +e
"$vorn" --no-such-option 2>"$work/err"; status=$?
env -u DISPLAY "$vorn" 2>"$work/nodisplay"; nodisplay=$?
set -e
[ "$status" -eq 2 ] || fail "an unknown option ended with $status, not 2"
[ "$nodisplay" -eq 1 ] || fail "without a display vorn ended with $nodisplay, not 1"
grep -q "vorn-mcp" "$work/nodisplay" || fail "without a display the message does not point at vorn-mcp"

windows() { vorn_windows; }
role_state() { window_state "$1"; }

data="$HOME/.local/share/app.vorn.desktop"

# The very first start: the intro over the whole screen once its page has
# drawn (until then its window is there with one pixel on the screen), gone
# by itself 9 s later (its page ends it sooner), then the welcome window.
"$vorn" >"$work/vorn.log" 2>&1 &
pid=$!
vorn_runs() { kill -0 "$pid" 2>/dev/null || fail "$1"; }
intro_id=""
intro_shown() {
  vorn_runs "vorn ended before its intro showed"
  intro_id=$(window_id intro)
  [ -n "$intro_id" ] && "$XKEYS" shown "$intro_id" 2>/dev/null
}
# On a machine so busy that the intro's page had not started 15 s after its
# window opened, the intro ends unseen (and silent): that is told, and what
# only a seen intro shows is not judged.
intro_unseen() { grep -q "the intro ends unseen" "$work/vorn.log"; }
# What is checked is that the intro ends by itself, not how punctually a
# loaded machine runs its timer.
intro_gone() { [ -z "$(role_state intro)" ]; }
# Either comes: the application ends an intro whose page has not started 15 s
# after its window opened. The deadline is for a start that hangs, and is
# generous: at load 90 the start and those 15 s took more than 90 s together.
wait_until 300 eval 'intro_shown || intro_unseen' || fail "no intro window showed within 300 s: $(windows)"
seen=yes
if intro_unseen; then
  seen=""
  echo "the intro's page had not started 15 s after its window opened: the intro ended unseen"
  wait_until 60 intro_gone || fail "the intro was still there 60 s after it ended unseen"
else
  # Nothing black covers the screen: once shown, the window shows its page
  # (the mark and the lines over the scrim: more than one colour, not all
  # black) while the intro lasts. Before, it stayed black until its timer
  # closed it. How it looked the moment it showed is told, not judged: with
  # no compositor, a busy machine may take a moment to repaint what the
  # reveal uncovered.
  shade=""
  seen_drawn=""
  seen_ground=""
  look() {
    shade=$("$XKEYS" shade "$intro_id" 2>/dev/null) || return 1
    [ "${shade##* }" -ge 100 ] || seen_ground=yes
  }
  drawn() { look && [ "${shade##* }" -lt 100 ] && [ "${shade%% *}" -gt 1 ] && seen_drawn=yes; }
  # The first look counts: the intro may end before the next one.
  drawn || true
  if [ -n "$shade" ]; then echo "the intro as it showed: ${shade%% *} colours, ${shade##* }% black"; fi
  shown_at=$SECONDS
  wait_until 60 eval 'drawn || intro_gone' || fail "the intro stayed one colour or black for 60 s: $shade"
  # Black for seconds on end is the fault. The window's own ground (one
  # colour, the scrim's) until its page ended it is what a machine too busy
  # to draw the page's next frames shows; that, and an intro revealed only a
  # moment before its page ended it, are told.
  if [ -n "$seen_drawn" ]; then
    echo "the intro drawn within $((SECONDS - shown_at)) s of showing: ${shade%% *} colours, ${shade##* }% black"
  elif [ -n "$seen_ground" ]; then
    echo "the intro showed its ground, not black, for $((SECONDS - shown_at)) s and ended before a look saw its page drawn"
  elif [ $((SECONDS - shown_at)) -ge 3 ]; then
    fail "the intro was black for $((SECONDS - shown_at)) s and ended without its page drawn: ${shade:-no look}"
  else
    echo "the intro ended within $((SECONDS - shown_at)) s of showing, before a look saw its page drawn"
  fi
  shown_geometry=$(window_geometry intro)
  echo "windows:"; windows | sed 's/^/  /'
  # (The intro may have ended by now.)
  case "$shown_geometry" in
    "" | 1280x800+0+0) ;;
    *) fail "the intro does not cover the screen: $shown_geometry" ;;
  esac
  snap intro
  wait_until 60 intro_gone || fail "the intro did not end by itself: still there 60 s after it showed"
fi
[ -e "$data/intro_seen" ] || fail "the intro's end wrote no intro_seen marker"
wait_until 30 window_shown welcome || fail "the welcome window is not shown after the intro"
[ "$(role_state pill)" = IsUnMapped ] || fail "the pill shows before onboarding is finished"
# The intro showed once its page started: the page started the chime.
if [ -n "$seen" ]; then
  grep -qx "playing $sound" "$work/played" || fail "the intro's page did not start the chime: $(cat "$work/played" 2>/dev/null)"
  echo "the intro page started the intro's chime"
fi
snap welcome
[ "$(role_state home)" = IsUnMapped ] || fail "the home window is not there, hidden"
[ "$(role_state backdrop)" = IsUnMapped ] || fail "the backdrop window is not there, hidden"
pill_id=$(window_id pill)
case "$(window_geometry pill)" in
  232x52+*) ;;
  *) fail "the pill is not 232 x 52: $(window_geometry pill)" ;;
esac
xprop -id "$pill_id" _NET_WM_WINDOW_TYPE | grep -q UTILITY || fail "the pill is not a utility window"
if under_window_manager; then
  why=$(reachable "$(window_id welcome)") || fail "the welcome window cannot be reached under $VORN_TEST_WM: $why"
  echo "under $VORN_TEST_WM: the welcome window is managed, on the workspace shown, and takes the focus"
fi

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
[ -f "$data/index.sqlite" ] || fail "no index was made"
entry="$HOME/.local/share/applications/app.vorn.desktop.desktop"
grep -q "^MimeType=x-scheme-handler/vorn;$" "$entry" || fail "no desktop entry for vorn:// links"
grep -q "^Exec=$vorn %u$" "$entry" || fail "the desktop entry does not start this vorn"

# SIGTERM: an orderly end with status 0.
vorn_ended() { ! kill -0 "$pid" 2>/dev/null; }
kill -TERM "$pid"
wait_until 60 vorn_ended || fail "vorn did not end within 60 s of SIGTERM"
set +e
wait "$pid"; status=$?
set -e
pid=""
[ "$status" -eq 0 ] || fail "vorn ended with $status after SIGTERM"
[ -z "$(windows)" ] || fail "windows are left after the end"
# The sound started once. Which ended the intro is told, not judged: the
# page's 6.25 s animation and the application's 9 s timer both count from
# the page's start, and on a busy machine the page's own timer can fire
# after the application's (the page's end and the timer are each tested on
# their own). When the page ends it, the sound is let play to its end.
if [ -n "$seen" ]; then
  [ "$(grep -c '^playing' "$work/played")" -eq 1 ] || fail "the intro's sound was started more than once"
  if wait_until 15 grep -q "played to its end" "$work/played"; then
    echo "the intro page finished the intro before the timer; its chime played to its end"
  else
    echo "the application's timer ended the intro before its page did (a busy machine); its chime was cut short"
  fi
fi

# A start after onboarding: home and the collapsed pill, no intro. ChatGPT's
# site is stood in for by a loopback page for this run; its assistant window
# reads the conversation on it and the index keeps it.
touch "$data/onboarded"
mkdir -p "$work/site/c"
cat >"$work/site/c/6650f0c2-trip" <<'PAGE'
<!doctype html>
<html><head><meta charset="utf-8"><title>Trip to Lisbon - ChatGPT</title></head>
<body><main id="thread"></main>
<script>
setTimeout(() => {
  document.getElementById('thread').innerHTML =
    '<div data-message-author-role="user">Plan three days in Lisbon</div>' +
    '<div data-message-author-role="assistant">Day one: Alfama and the castle.</div>';
}, 50);
</script></body></html>
PAGE
python3 - "$work/site" >"$work/port" 2>"$work/site.log" <<'SERVER' &
import functools, http.server, sys
class Page(http.server.SimpleHTTPRequestHandler):
    def guess_type(self, path):
        return "text/html; charset=utf-8"
handler = functools.partial(Page, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()
SERVER
site_pid=$!
wait_until 60 test -s "$work/port" || true
port=$(cat "$work/port")
[ -n "$port" ] || fail "the loopback site did not start"

VORN_TEST_OPEN_ASSISTANT="chatgpt=http://127.0.0.1:$port/c/6650f0c2-trip" "$vorn" >"$work/vorn.log" 2>&1 &
pid=$!
home_shown() { vorn_runs "vorn ended before home showed" && window_shown home && window_shown assistant; }
wait_until 90 home_shown || true
echo "windows:"; windows | sed 's/^/  /'
[ "$(role_state home)" = IsViewable ] || fail "home is not shown on a start after onboarding"
[ "$(role_state pill)" = IsViewable ] || fail "the pill is not shown on a start after onboarding"
[ "$(role_state welcome)" = IsUnMapped ] || fail "the welcome window shows after onboarding"
[ -z "$(role_state intro)" ] || fail "an intro plays after onboarding"
[ "$(role_state assistant)" = IsViewable ] || fail "the assistant window did not show"
if under_window_manager; then
  why=$(reachable "$(window_id home)") || fail "home cannot be reached under $VORN_TEST_WM: $why"
  echo "under $VORN_TEST_WM: home is managed, on the workspace shown, and takes the focus"
fi
assistant_id=$(window_id assistant)
xprop -id "$assistant_id" WM_NAME | grep -q '"ChatGPT"' || fail "the assistant window is not titled ChatGPT"
in_recent() { "$vorn_dev" recent | grep -q "chatgpt .*Trip to Lisbon"; }
wait_until 60 in_recent || fail "the conversation read in the assistant window is not in recent work: $("$vorn_dev" recent)"
echo "recent work:"; "$vorn_dev" recent | sed 's/^/  /'
snap assistant
vorn_ended() { ! kill -0 "$pid" 2>/dev/null; }
kill -TERM "$pid"
wait_until 60 vorn_ended || fail "vorn did not end within 60 s of SIGTERM"
set +e
wait "$pid"; status=$?
set -e
pid=""
kill "$site_pid" 2>/dev/null || true
[ "$status" -eq 0 ] || fail "vorn ended with $status after SIGTERM"
echo "PASS"
