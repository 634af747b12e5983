#!/usr/bin/env bash
# The running application with an index it cannot open (its first 4 KiB
# overwritten, as a failing disk or a stray write leaves it), on a virtual
# display with a private session bus (run it through under_xvfb):
#   - home and the picker say that the index cannot be opened, why, and where
#     it is (read through the accessibility bus, as a screen reader reads
#     them), not "0 conversations remembered" or "Nothing here yet"; the
#     picker's field, which has the keyboard, is described by that sentence;
#   - standard error says so once;
#   - the damaged file stays byte for byte, and nothing is made beside it or
#     over it (no new index, no log), through the start, the workers' first
#     passes and the end.
# Usage: index_problem_e2e.sh VORN XKEYS VORN_DEV
set -euo pipefail
vorn=$1
XKEYS=$2
vorn_dev=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=helpers/desktop_test.sh
. "$here/helpers/desktop_test.sh"

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  remove_work "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/vorn.log" ] && sed 's/^/  vorn: /' "$work/vorn.log"
  exit 1
}

export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
data="$HOME/.local/share/app.vorn.desktop"
mkdir -p -m 700 "$HOME/.local/share" "$data"
touch "$data/onboarded"
cat >"$work/fixture.json" <<'JSON'
{"sessions":[{"session_id":"https://chatgpt.com/c/6f1e","source":"chatgpt","title":"Tuning the cache for the search page",
  "project":"chatgpt","ended_at":1760000000000,
  "turns":[["You","How should I size the cache for the search page?"],["Assistant","Start with 64 MB and measure."]]}]}
JSON
"$vorn_dev" fixture "$work/fixture.json" >/dev/null
index="$data/index.sqlite"
[ "$(stat -c %s "$index")" -gt 4096 ] || fail "the fixture's index is smaller than 4 KiB"
head -c 4096 /dev/urandom | dd of="$index" conv=notrunc status=none
cp "$index" "$work/damaged"
index_files() { (cd "$data" && ls -A | grep '^index' || true); }
files_before=$(index_files)
said="Vorn cannot open its index at $index: file is not a database."

dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
  >/dev/null 2>"$work/a11y.log" || fail "no accessibility bus: $(cat "$work/a11y.log")"

"$vorn" >"$work/vorn.out" 2>"$work/vorn.log" &
pid=$!
vorn_runs() { kill -0 "$pid" 2>/dev/null || fail "vorn ended: $(cat "$work/vorn.log")"; }
shown() { vorn_runs && window_shown home && [ -n "$(window_id pill)" ]; }
wait_until 90 shown || fail "home did not show within 90 s"

/usr/bin/python3 "$here/helpers/pill_page.py" --says "$said" 1 >"$work/page.txt" 2>&1 ||
  fail "home does not say that the index cannot be opened: $(cat "$work/page.txt")"
grep -q "conversations remembered" "$work/page.txt" && fail "home shows figures of an index it could not read"
echo "home: $said"

"$XKEYS" chord Super_L Shift_L k
/usr/bin/python3 "$here/helpers/pill_page.py" --says "$said" 2 >"$work/page.txt" 2>&1 ||
  fail "the picker does not say that the index cannot be opened: $(cat "$work/page.txt")"
grep -q "Nothing here yet" "$work/page.txt" && fail "the picker says \"Nothing here yet\""
echo "the picker: $said"
/usr/bin/python3 "$here/helpers/pill_page.py" --described "$said" >"$work/page.txt" 2>&1 ||
  fail "the picker's field is not described by the problem: $(cat "$work/page.txt")"
echo "the picker's field is described by it"

kill -TERM "$pid"
wait_until 60 eval '! kill -0 "$pid" 2>/dev/null' || fail "vorn did not end within 60 s of SIGTERM"
set +e
wait "$pid"; status=$?
set -e
pid=""
[ "$status" -eq 0 ] || fail "vorn ended with $status after SIGTERM"

told=$(grep -cF "vorn: $said" "$work/vorn.log" || true)
[ "$told" -eq 1 ] || fail "standard error said it $told times, not once"
echo "standard error, once: vorn: $said"
cmp -s "$index" "$work/damaged" || fail "the damaged index was changed"
[ "$(index_files)" = "$files_before" ] || fail "files were made beside the index: $(index_files | tr '\n' ' ')"
echo "the damaged index is byte for byte as it was, and nothing was made beside it"
echo "PASS"
