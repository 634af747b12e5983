// Bringing a snapshot up to date with the index instead of making it anew:
// what was added since its parts were read is read on top, and the
// conversations a removal touched since (index/removals.h) are taken out and
// read again. Runs on the snapshot's connection inside its read transaction.
//
// Not thread-safe: the caller holds the file's lock.
#pragma once

#include "base/sqlite/sqlite_db.h"
#include "recall/search/snapshot/snapshot_parts.h"

namespace vorn {

// Brings the parts up to date with the index, on the watching connection
// inside its read transaction: what was added since they were read is read
// on top, and the conversations a removal touched since then (see
// index/removals.h) are taken out and read again. False when that cannot be
// done (another file, a record that does not fit, counts that do not add up,
// a read that failed): the parts must be made anew.
bool grow(FileCache& c, Db& db);

}  // namespace vorn
