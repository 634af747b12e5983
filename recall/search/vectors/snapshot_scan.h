// The vector list scanned in a search snapshot's vectors (its base, mapped
// from the shared store or read from the table, and its tail), split into
// parts of about equal numbers of vectors scanned side by side on a large
// index. The store's pieces are checked as they are read.
//
// Thread-safe: the snapshot is shared and only read.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "recall/search/snapshot/search_cache.h"
#include "recall/search/vectors/best_scored.h"

namespace vorn {

// Below this many vectors one thread scans them all.
inline constexpr size_t kParallelScanRows = 32768;
inline constexpr size_t kScanThreads = 4;

// The best candidates in the snapshot's vectors of the conversations in
// scope, best first; none when a piece of the shared store fails its check
// or the mapped file was changed while it was read. Their session ids point
// into the snapshot's conversations.
std::optional<std::vector<Scored>> vector_list_snapshot(const SearchSnapshot& snap, const float* q,
                                                        std::optional<std::string_view> project,
                                                        bool include_unscoped);

}  // namespace vorn
