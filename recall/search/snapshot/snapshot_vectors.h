// A snapshot's vectors: the shared store's (or the table's, read once) as the
// base, and what was added or read again since as a tail in this process's
// memory; how the tail grows with the index, and how the whole is written
// back as a new shared store.
//
// Not thread-safe to change: the snapshot's owner changes a copy no search
// holds (see search_cache.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/search/stores/snapshot_sessions.h"
#include "recall/search/stores/vector_cache.h"
#include "recall/search/stores/vector_run.h"

namespace vorn {

// Every readable stored vector: those of the index as it was when the
// base was made (`base`, from the shared cache file when there is one) less
// the conversations a removal touched since (their ranges there dead), and
// those added since or read again (`tail`, in this process's memory).
struct SnapshotVectors {
  std::shared_ptr<const VectorBase> base;
  VectorRun base_run;  // its conversations numbered as the store numbers them
  std::vector<uint32_t> base_sessions;  // the store's numbers as positions in SnapshotSessions
  // Per range of base_run: its conversation was read again into the tail
  // (empty: none was).
  std::vector<uint8_t> base_dead;
  // The added ones.
  std::vector<VectorRow> tail_rows;
  std::vector<int8_t> tail_data;
  std::vector<VectorRun::Range> tail_ranges;
  VectorRun tail_run() const {
    return {tail_rows, tail_data.data(), tail_ranges};
  }
  bool dead(size_t range) const { return !base_dead.empty() && base_dead[range]; }
  size_t size() const { return base_run.rows.size() + tail_rows.size(); }
  // The index's state they are up to date with: its removal count and the
  // largest rowid of `vectors` then.
  int64_t removals = 0;
  int64_t last_rowid = 0;
};

// Vectors standing on `base`, its conversations found (or added) in
// `sessions`, with nothing added yet.
std::shared_ptr<SnapshotVectors> attach_base(std::shared_ptr<const VectorBase> base,
                                             SnapshotSessions& sessions);

// Brings the vectors up to date with the index at removal count `now`: the
// conversations whose vectors a removal touched since v.removals are taken
// out (their rows in the base marked dead, theirs in the tail dropped) and
// read again whole into the tail, and the vectors added since are read into
// the tail: those
// with rowids above v.last_rowid, or above the lowest the largest rowid fell
// to meanwhile (after the vector holding it was deleted, new ones take rowids
// again from there). A turn that already has vectors in the snapshot cannot
// gain more without its conversation having been recorded; `ok` goes false
// when one does (the vectors are then read anew).
void add_tail(SnapshotVectors& v, SnapshotSessions& sessions, Db& db, int64_t now, bool& ok);

// Writes what a snapshot's vectors hold (the live part of the base and the
// tail: each conversation's vectors together, by turn, a turn's in the order
// they were stored) as the cache file, stamped with `stamp`, without reading
// the table: what a process does when its copy has drifted from the store.
// The base's pieces are checked as they are copied; DAMAGED (nothing
// written) when one fails. BUSY when another process is writing the file.
VectorWrite write_snapshot_vectors(const std::string& path, const SnapshotVectors& vectors,
                                   const SnapshotSessions& sessions, const VectorStamp& stamp);

}  // namespace vorn
