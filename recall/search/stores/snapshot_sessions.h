// The conversations a search snapshot knows of, with their project folders
// and turn spans: what the shared row store holds (row_cache.h) and what a
// snapshot keeps between searches (search_cache.h).
//
// Plain data with lookups; not thread-safe to change, safe to read from many
// threads once made.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorn {

// The conversations the index knows of: every `sessions` row, and every
// conversation that has turn spans or vectors without one, in the order they
// were met (a position says nothing of the id's byte order).
struct SnapshotSessions {
  std::vector<std::string> ids;
  std::vector<uint8_t> has_row;  // a `sessions` row exists
  std::vector<uint8_t> path_is_text;
  std::vector<std::string> project_path;
  // The conversation's turn span (first and last rowid, number of turns);
  // turns 0 when it has none, -1 when its rows cannot be placed by rowid (not
  // contiguous, and no runs that add up to the span).
  std::vector<int64_t> first_row;
  std::vector<int64_t> last_row;
  std::vector<int64_t> turns;
  std::vector<uint8_t> has_span;
  // The rowid runs of a conversation whose turns are not contiguous (turns
  // appended after other conversations' turns), first to last; empty for a
  // contiguous one.
  using Runs = std::vector<std::pair<int64_t, int64_t>>;
  std::vector<Runs> runs;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> index;

  std::optional<uint32_t> find(std::string_view id) const;
  // The position of the id, added (without a row or span) when it is new.
  uint32_t find_or_add(std::string_view id);

  // The rowid of a conversation's turn `ord`, and the turn a rowid is, by
  // its span; none when outside it or the span is unusable.
  std::optional<int64_t> rowid_at(uint32_t s, int64_t ord) const;
  std::optional<int64_t> ord_of(uint32_t s, int64_t rowid) const;
};

}  // namespace vorn
