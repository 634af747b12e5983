#!/usr/bin/env bash
# vorn-dev import and capture-tree on small fixtures, in a throw-away home.
# Usage: commands_test.sh VORN_DEV INDEX_FIXTURES_DIR THIS_FIXTURES_DIR
set -euo pipefail
vorn_dev=$1
exports=$2
fixtures=$3

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME

expect_line() {  # OUTPUT LINE
  if ! grep -qxF -- "$2" <<<"$1"; then
    echo "expected the line: $2"
    echo "in: $1"
    exit 1
  fi
}

out=$("$vorn_dev" import "$exports/chatgpt_conversations.json")
expect_line "$out" "stored 1 conversation (1 in the file)"
out=$("$vorn_dev" import "$exports/claude_conversations.json")
expect_line "$out" "stored 2 conversations (2 in the file)"
out=$("$vorn_dev" import "$exports/my_activity.json")
expect_line "$out" "stored 3 conversations (3 in the file)"
out=$("$vorn_dev" import "$exports/claude_conversations.json")
expect_line "$out" "stored 0 conversations (2 in the file)"
expect_line "$out" "unchanged since the last import: 2"

if err=$("$vorn_dev" import "$fixtures/chat_page.html" 2>&1); then
  echo "an HTML page was imported"; exit 1
fi
expect_line "$err" "vorn-dev: That does not look like a conversation export. Vorn reads the conversations.json from Claude or ChatGPT, and the My Activity file from Google Takeout."

# The index already holds conversations from browser assistants, so reading
# them is on by default.
out=$("$vorn_dev" capture-tree "$fixtures/chat_tree.json" --focused)
expect_line "$out" 'stored: chatgpt "Sourdough" (new)'
expect_line "$out" "stored 1 conversation, 0 open pages"
expect_line "$out" "focused page: https://chatgpt.com/c/6650f0c2-aaaa-4bcd-9ef0-aa11bb22cc33"
out=$("$vorn_dev" capture-tree "$fixtures/chat_tree.json")
expect_line "$out" "stored 0 conversations, 0 open pages"
echo "1 passed, 0 failed"
