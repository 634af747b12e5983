// Keeping a file's write-ahead log small.
//
// SQLite appends to the log while a reader still uses what it holds, starts
// it over only when a writer finds all of it copied into the database and no
// reader in it, and never makes the file smaller unless told to: a large
// write while another process searched (the indexing pass, the embedding
// pass, an upgrade, an import) left a log of gigabytes behind it, and the next
// process to open the file after the last one closed read all of it to
// rebuild the log's index (seconds at a million turns).
//
// Two things keep it small: connections to the index ask SQLite to cut the
// log back to the limit whenever it starts over (the journal_size_limit
// pragma; index_db.cc), and after a large write the writer calls wal_shrink,
// which copies the log into the database and cuts it to nothing as soon as no
// reader is left in it.
//
// What a process that stays does when a reader kept the writer from cutting
// the log is in wal_watch.h.
//
// Thread-safe as SQLite connections are: wal_shrink uses a connection of its
// own and may run on any thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

// What a log may be left at.
inline constexpr int64_t kWalLimitBytes = int64_t{64} << 20;

// The size of the connection's write-ahead log file; 0 when it has none.
int64_t wal_file_bytes(Db& db);

// What a large write cuts the log back to at its end (wal_shrink's limit),
// given the log's size when it began: a log already past the limit then (an
// earlier write left it, a reader having outlasted its wait) is cut to
// nothing, though SQLite, starting it over during the write, will have cut
// it back to the limit already.
inline int64_t wal_limit_after(int64_t bytes_before) {
  return bytes_before > kWalLimitBytes ? 0 : kWalLimitBytes;
}

// When the log of the connection's file is larger than `limit`: copies it
// into the database and cuts it to nothing once no reader uses it, trying
// again until `patience` has passed (a reader that began before the copy
// ended may still be reading from it). The write lock is taken only to copy
// what is left and cut, never to wait for readers, so other writers are not
// held up. True when the log is at most `limit` at the end. The caller's
// connection must hold no transaction and no unfinished statement.
bool wal_shrink(Db& db, int64_t limit = kWalLimitBytes,
                std::chrono::milliseconds patience = std::chrono::seconds(15));

// One try, waiting on nothing, at copying the log of `own`'s file into the
// database and cutting it to nothing: true when the log is empty after it.
// `own` is a connection kept for this (a busy timeout of 0, no transaction).
bool wal_cut_once(Db& own);

}  // namespace vorn
