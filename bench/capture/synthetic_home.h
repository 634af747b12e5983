// A synthetic home folder of agent transcripts and editor chats in the shapes
// real ones have, for benchmarking the indexing pass.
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
