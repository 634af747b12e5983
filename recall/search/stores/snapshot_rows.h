// Every row of `messages` as a search snapshot keeps it: its rowid, its
// length in tokens (for bm25) and, when the spans can be trusted, its
// conversation. What the shared row store holds (row_cache.h) beside the
// conversations.
//
// Plain data with a lookup; not thread-safe to change, safe to read from
// many threads once made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "recall/search/stores/large_pages.h"

namespace vorn {

// Every row of `messages` in rowid order: its length in tokens and, when the
// spans can be trusted, the conversation it belongs to.
struct SnapshotRows {
  LargePageVector<int64_t> rowids;
  LargePageVector<int32_t> tokens;
  // The spans cover exactly the stored rows, each conversation's rows
  // contiguous: a row's conversation and position follow from its rowid.
  bool spans_trusted = false;
  LargePageVector<uint32_t> session;  // per row, with spans_trusted

  // The position of a row; none when it is not stored.
  std::optional<size_t> find(int64_t rowid) const;
};

}  // namespace vorn
