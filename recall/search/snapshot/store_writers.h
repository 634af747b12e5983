// The shared stores written in the background from what a snapshot holds:
// one thread per store being written, never reading the index, at most one
// writer per store and file at a time (what changed while it wrote is
// written after). Once the vector store is written, the snapshot stands on
// the mapped file instead of its own copy.
//
// Thread-safe: the callers hold the file's lock; the writers take it when
// they are done.
#pragma once

#include <chrono>
#include <memory>

#include "recall/search/snapshot/snapshot_parts.h"
#include "recall/search/snapshot/snapshot_vectors.h"

namespace vorn {

// Whether the vectors are to be written as the shared store: read from the
// table into this process's memory, or with more added or read again since
// the store was made than is worth keeping apart in every process.
bool store_due(const SnapshotVectors& v);

// Writes the shared vector store of what the snapshot's vectors hold (no
// table read), and then, when they are still the ones written, has the
// snapshot use the mapped file instead: its tail and its own copy go. One
// writer per file at a time; what changed while it wrote is written after.
void write_vectors_later(const std::shared_ptr<FileCache>& c);

// Writes the shared row store of the snapshot's conversations and rows, as
// `marks` says they were read. The parts are held, so a snapshot growing
// meanwhile copies them rather than changing them under the writer.
void write_rows_later(const std::shared_ptr<FileCache>& c, Marks marks);

// Waits (at most that long) until no thread is writing a shared vector store:
// a program about to exit calls it so that the store it started is there for
// the next process. True when none is left.
bool wait_for_store_writes(std::chrono::milliseconds at_most);

}  // namespace vorn
