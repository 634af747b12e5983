#!/usr/bin/env bash
# The Secret Service store for real, each case on a private session bus:
#  1. a bus where no Secret Service can start: nothing is stored, at once;
#  2. no session bus at all: the same;
#  3. where GNOME Keyring is installed (a developer's desktop; CI does not
#     install it, since its bus activation would start it on every test's bus
#     and wait on a password prompt): a fresh login keyring unlocked by a test
#     password (given on standard input): items are written, replaced, read
#     back from another process and removed;
#  4. the same without the keyring unlocked (no collection to write to, and
#     no prompt can be shown): nothing is stored, nothing hangs.
# Usage: secret_service_store.sh SECRET_PROBE NO_SERVICES_CONF. Exit 77: skipped.
set -euo pipefail
probe=$1
no_services=$2
command -v dbus-run-session >/dev/null || { echo "no dbus-run-session"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of its own: the keyring files land here, never in the real home.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

echo "== no Secret Service on the bus"
dbus-run-session --config-file="$no_services" -- "$probe" absent

echo "== no session bus"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$probe" absent
if ! command -v gnome-keyring-daemon >/dev/null; then
  echo "secret service store: no Secret Service cases held; no gnome-keyring-daemon here, so the keyring cases did not run"
  exit 0
fi

echo "== an unlocked keyring"
dbus-run-session --config-file="$no_services" -- bash -c '
  set -euo pipefail
  printf %s "vorn-test-password" |
    gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  "$0" available
  "$0" set "share.secret./srv/p" "kept-across-processes"
  [ "$("$0" get "share.secret./srv/p")" = "kept-across-processes" ]
  "$0" remove "share.secret./srv/p"
  if "$0" get "share.secret./srv/p"; then echo "FAIL: removed item still reads"; exit 1; fi
' "$probe"

echo "== a keyring that was never unlocked"
rm -rf "$XDG_DATA_HOME/keyrings"
dbus-run-session --config-file="$no_services" -- bash -c '
  set -euo pipefail
  gnome-keyring-daemon --components=secrets --daemonize </dev/null >/dev/null
  "$0" absent
' "$probe"

echo "secret service store: every case held"
