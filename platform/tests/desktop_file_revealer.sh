#!/usr/bin/env bash
# The file revealer on a private session bus: a file manager that offers
# ShowItems is asked with the item's URI; without one, xdg-open (a stand-in
# on PATH here) is started on the parent folder.
# Usage: desktop_file_revealer.sh REVEALER_PROBE NO_SERVICES_CONF. Exit 77: skipped.
set -euo pipefail
probe=$1
no_services=$2
command -v dbus-run-session >/dev/null || { echo "no dbus-run-session"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/My Folder/vorn-extension" "$work/bin"
cat >"$work/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" >"$work/opened"
SCRIPT
chmod +x "$work/bin/xdg-open"

echo "== a file manager on the bus"
out=$(dbus-run-session --config-file="$no_services" -- "$probe" manager "$work/My Folder/vorn-extension")
expected="ShowItems file://$work/My%20Folder/vorn-extension"
[ "$out" = "$expected" ] || { echo "FAIL: got '$out', expected '$expected'"; exit 1; }
[ ! -e "$work/opened" ] || { echo "FAIL: xdg-open ran although the file manager answered"; exit 1; }

echo "== no file manager"
PATH="$work/bin:$PATH" dbus-run-session --config-file="$no_services" -- "$probe" plain "$work/My Folder/vorn-extension"
for _ in $(seq 50); do [ -s "$work/opened" ] && break; sleep 0.1; done
[ "$(cat "$work/opened")" = "$work/My Folder" ] || { echo "FAIL: xdg-open got '$(cat "$work/opened" 2>/dev/null)'"; exit 1; }
echo "desktop file revealer: every case held"
