// A synthetic home folder of agent transcripts and editor chats in the shapes
// real ones have, for benchmarking the indexing pass.
//
// Two modes. The uniform one (the default) draws every turn from 61 words,
// each in most turns, and makes conversations all of one size: what the
// indexing pass's figures were first measured on. The realistic one draws
// from 40,000 words with a Zipf-like frequency (English words at the head,
// then a programmer's words among made-up ones of English word lengths), puts
// names in backticks, paths, code blocks and everyday phrases among the
// prose, and sizes conversations unevenly: many short ones, a few very long.
// Its rare word, "zanzibar", is in the first prompt of five conversations.
//
// About 60% of the bytes go to Claude Code transcripts, 30% to Codex sessions
// and 10% to Cursor chats (messages in the global state.vscdb, chat lists in
// ten workspace databases). Content is pseudo-random but fixed by a seed, so
// two runs write the same home. Modification times match each conversation's
// last message. Not thread-safe (writes files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::bench {

struct SyntheticHomeSpec {
  std::string out;      // the home folder to fill
  int megabytes = 500;  // about this much in all
  int claude = 500;     // transcripts
  int codex = 500;      // sessions
  int cursor = 500;     // chats
  bool realistic = false;
};

struct SyntheticHomeStats {
  uint64_t claude_bytes = 0;
  uint64_t codex_bytes = 0;
  uint64_t cursor_bytes = 0;  // message values in the global database
  std::vector<std::string> claude_paths;
};

SyntheticHomeStats make_synthetic_home(const SyntheticHomeSpec& spec);

// Reads one of the size flags ("--mb", "--claude", "--codex", "--cursor") and
// its value into the spec. False when the flag is not one of them or the
// value is not a whole number of at least 0 (1 for "--mb").
bool read_size_flag(const std::string& flag, const std::string& value, SyntheticHomeSpec& spec);

// A whole number of at least `min`, or none.
std::optional<int> parse_count(const std::string& text, int min);

}  // namespace vorn::bench
