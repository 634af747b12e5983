// Checkpoints of a connection's write-ahead log on a helper thread.
//
// A connection that commits large transactions one after another (the
// indexing pass) would otherwise copy the log into the database file itself
// after each commit, reading and writing every page again and waiting for two
// syncs, while it could be building its next transaction. While a
// WalCheckpointer lives, the writer's own automatic checkpoints are off; each
// commit that leaves at least `pages` frames in the log wakes the helper,
// which runs a passive checkpoint on a connection of its own (the same
// synchronous setting, so the same guarantees after a crash: a checkpoint only
// copies committed pages, and the log stays valid until it is reset), and
// cuts the log when it has grown past kWalLimitBytes and no one is in it
// (base/sqlite/wal_limit.h; what is left at the end is the writer's to cut,
// with wal_shrink).
//
// The writer connection must outlive the checkpointer and must stay on the
// thread that made it. The destructor waits for a checkpoint under way and
// gives the writer its automatic checkpoints back. When the helper cannot
// start (no thread, no second connection), nothing changes: the writer keeps
// checkpointing itself.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

class WalCheckpointer {
 public:
  explicit WalCheckpointer(Db& writer, int pages = 1000);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Whether checkpoints run on the helper (false: on the writer, as before).
  bool active() const { return helper_.joinable(); }

 private:
  static int on_commit(void* self, sqlite3* db, const char* schema, int frames);
  void work();

  Db& writer_;
  int pages_;
  int writer_pages_ = 1000;  // the writer's own setting, put back at the end
  std::optional<Db> own_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stop_ = false;
  std::thread helper_;
};

}  // namespace vorn
