// Stored vectors as search scans them: rows (conversation, turn, window)
// side by side with their vectors, in ranges of one conversation each. The
// shared vector store (vector_cache.h) holds one run; a snapshot adds another
// on top (snapshot_vectors.h).
//
// Plain data: a run points at rows and vectors it does not own.
#pragma once

#include <cstdint>
#include <span>

#include "recall/embed/semantic.h"

namespace vorn {

// One stored vector: its conversation (a position in SnapshotSessions), turn
// and window. The vector itself lies at the row's position in its store.
struct VectorRow {
  uint32_t session = 0;
  uint32_t unused = 0;
  int64_t ord = 0;
  int64_t win = 0;
};

// A run of stored vectors, in ranges of one conversation's rows in turn
// order (the rows of one turn together, in rowid order), row i's vector at
// data + i * EMBED_DIMS. In a store each conversation has one range; in a
// snapshot's tail a conversation that grew several times has one range per
// time, each turn in one of them.
struct VectorRun {
  std::span<const VectorRow> rows;
  const int8_t* data = nullptr;
  // The conversations with rows here, in the order their rows lie, and where
  // each one's rows begin and end.
  struct Range {
    uint32_t session = 0;
    uint32_t begin = 0, end = 0;
  };
  std::span<const Range> ranges;
};

}  // namespace vorn
