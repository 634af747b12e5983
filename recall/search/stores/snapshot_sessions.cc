/*
 * Maps ids to positions in the parallel per-conversation vectors, and converts turn numbers to
 * rowids and back, by offset in a contiguous span or by walking its runs.
 */
#include "recall/search/stores/snapshot_sessions.h"

namespace vorn {

std::optional<uint32_t> SnapshotSessions::find(std::string_view id) const {
  auto it = index.find(id);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

uint32_t SnapshotSessions::find_or_add(std::string_view id) {
  if (std::optional<uint32_t> i = find(id)) return *i;
  // Every parallel vector gets a default entry so that all stay the same length; a new
  // per-conversation field needs a push here too.
  uint32_t i = static_cast<uint32_t>(ids.size());
  ids.emplace_back(id);
  has_row.push_back(0);
  path_is_text.push_back(0);
  project_path.emplace_back();
  first_row.push_back(0);
  last_row.push_back(0);
  turns.push_back(0);
  has_span.push_back(0);
  runs.emplace_back();
  index.emplace(ids.back(), i);
  return i;
}

std::optional<int64_t> SnapshotSessions::rowid_at(uint32_t s, int64_t ord) const {
  // A turn count of 0 or -1 rejects every ord.
  if (s >= ids.size() || ord < 0 || ord >= turns[s]) return std::nullopt;
  if (runs[s].empty()) return first_row[s] + ord;
  // With runs (10,12),(20,21), ord 4 skips the three rows of the first run and lands on rowid 21.
  for (const auto& [a, b] : runs[s]) {
    if (ord <= b - a) return a + ord;
    ord -= b - a + 1;
  }
  return std::nullopt;
}

std::optional<int64_t> SnapshotSessions::ord_of(uint32_t s, int64_t rowid) const {
  if (s >= ids.size() || turns[s] <= 0) return std::nullopt;
  if (runs[s].empty()) {
    int64_t ord = rowid - first_row[s];
    if (ord < 0 || ord >= turns[s]) return std::nullopt;
    return ord;
  }
  int64_t before = 0;
  for (const auto& [a, b] : runs[s]) {
    if (rowid < a) return std::nullopt;
    if (rowid <= b) return before + (rowid - a);
    before += b - a + 1;
  }
  return std::nullopt;
}

}  // namespace vorn
