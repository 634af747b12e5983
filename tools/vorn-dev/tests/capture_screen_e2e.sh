#!/usr/bin/env bash
# End to end: Chromium shows a local page at a ChatGPT conversation address,
# and `vorn-dev capture-screen` reads it through AT-SPI2 into a fresh index; a
# second capture stores nothing new, the focused message field is found, and
# the saved tree replays through `vorn-dev capture-tree`.
#
# Usage: under_xvfb capture_screen_e2e.sh VORN_DEV FIXTURES_DIR
# (the display and the private session bus are under_xvfb's). Exits 77
# (skipped) when the browser or the accessibility stack is not installed.
set -euo pipefail
vorn_dev=$1
fixtures=$2

skip() {
  echo "SKIPPED: $*"
  exit 77
}

[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] ||
  { echo "run it through tests/support/under_xvfb: no display or session bus"; exit 2; }
for tool in dbus-send chromium openssl sqlite3 /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps installs it)"
done

work=$(mktemp -d)
pids=()
# Everything started here, and what those started, is ended by process id.
descendants() {
  local p
  for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    descendants "$p"
    echo "$p"
  done
}
cleanup() {
  local all=() p
  for p in "${pids[@]}"; do
    all+=($(descendants "$p") "$p")
  done
  for p in "${all[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.5
  for p in "${all[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh home, before anything starts: the index goes there, and the
# accessibility bus and the browser keep their own files under it too.
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME

# Toolkit accessibility switched on on the session bus.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
  >/dev/null 2>"$work/a11y.log" || skip "no accessibility bus: $(cat "$work/a11y.log")"

# The page, over TLS: the assistant's host is on the browser's HTTPS-only list,
# so it must be served as https. The certificate is trusted by its key's hash only.
host=chatgpt.com
conversation="https://$host/c/6650f0c2-1234-4bcd-9ef0-aa11bb22cc33"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=$host" -addext "subjectAltName=DNS:$host" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
spki=$(openssl x509 -in "$work/cert.pem" -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64)
/usr/bin/python3 "$fixtures/serve_page.py" "$fixtures/chat_page.html" "$work/cert.pem" "$work/key.pem" \
  "$work/port" 2>"$work/server.log" &
pids+=($!)
disown
# Generous deadlines: on a loaded machine starting Python or the browser takes
# seconds.
until_time=$((SECONDS + 60))
until [ -s "$work/port" ] || [ "$SECONDS" -ge "$until_time" ]; do
  sleep 0.1
done
[ -s "$work/port" ] || { echo "the page server did not start: $(cat "$work/server.log")"; exit 1; }
port=$(cat "$work/port")

# --password-store=basic: with a keyring daemon installed, the browser would
# wait on it over the private session bus instead of loading the page.
chromium --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --password-store=basic --user-data-dir="$work/profile" \
  --force-renderer-accessibility --ignore-certificate-errors-spki-list="$spki" \
  --host-resolver-rules="MAP $host 127.0.0.1:$port" "$conversation" >"$work/chromium.log" 2>&1 &
pids+=($!)
disown  # its exit on the way out is no news

index="$HOME/.local/share/app.vorn.desktop/index.sqlite"

# Capture until the page has loaded (each capture waits 2 s for the browser).
out=""
until_time=$((SECONDS + 150))
while [ "$SECONDS" -lt "$until_time" ]; do
  out=$("$vorn_dev" capture-screen --enable --focused 2>&1) || {
    echo "$out"
    exit 1
  }
  grep -qxF "stored 1 conversation, 0 open pages" <<<"$out" && break
  sleep 1
done
echo "$out"
if ! grep -qxF "stored 1 conversation, 0 open pages" <<<"$out"; then
  echo "the page was never captured; chromium said:"
  tail -20 "$work/chromium.log"
  exit 1
fi

fail() {
  echo "FAILED: $*"
  exit 1
}
grep -qxF 'stored: chatgpt "Lisbon in three days" (new)' <<<"$out" || fail "title or source"
grep -qxF "focused page: $conversation" <<<"$out" || fail "the focused message field was not found"

id="httpschatgptcomc6650f0c2-1234-4bcd-9ef0-aa11bb22cc33"
row=$(sqlite3 "$index" "SELECT source || '|' || title || '|' || project || '|' || turns FROM sessions WHERE session_id = '$id'")
[ "$row" = "chatgpt|Lisbon in three days|chatgpt|4" ] || fail "session row: $row"
# The whole index holds this one conversation.
turns=$(sqlite3 -separator '|' "$index" "SELECT role, body FROM messages ORDER BY rowid")
echo "--- captured turns"
echo "$turns"
echo "---"
roles=$(sqlite3 "$index" "SELECT group_concat(role, ',') FROM (SELECT role FROM messages ORDER BY rowid)")
[ "$roles" = "You,Assistant,You,Assistant" ] || fail "roles: $roles"
first=$(sqlite3 "$index" "SELECT body FROM messages ORDER BY rowid LIMIT 1")
[ "$first" = "How should I plan a three day trip to Lisbon?" ] || fail "first turn: $first"
grep -qF "Here is a plan, with a map link, and more." <<<"$turns" || fail "inline text was not joined"
grep -qF "Day three: Sintra by train" <<<"$turns" || fail "list items"
grep -qF "[an image was here: Map of Lisbon]" <<<"$turns" || fail "image description"
grep -qF "Time Out Market (near Cais do Sodre)." <<<"$turns" || fail "last answer"
if grep -qF -e "said:" -e "can make mistakes" <<<"$turns"; then fail "hidden or interface text was captured"; fi
sqlite3 "$index" "SELECT fingerprint FROM seen WHERE session_id = '$id'" | grep -qx 'screen:[0-9]*' ||
  fail "fingerprint"

# Again: merged, not duplicated.
out=$("$vorn_dev" capture-screen --save "$work/tree.json")
grep -qxF "stored 0 conversations, 0 open pages" <<<"$out" || fail "second capture: $out"
[ "$(sqlite3 "$index" "SELECT COUNT(*) FROM messages")" = 4 ] || fail "turns were duplicated"
[ "$(sqlite3 "$index" "SELECT COUNT(*) FROM sessions")" = 1 ] || fail "sessions were duplicated"

# The tree saved from the screen replays offline.
export HOME="$work/replay"
mkdir -p "$HOME"
out=$("$vorn_dev" capture-tree "$work/tree.json" --enable)
grep -qxF 'stored: chatgpt "Lisbon in three days" (new)' <<<"$out" || fail "replay: $out"

echo "1 passed, 0 failed"
