#include "base/sqlite/wal_limit.h"

#include <sys/stat.h>

#include <thread>

namespace vorn {

namespace {

int64_t file_bytes(const char* path) {
  struct stat st {};
  return path && stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

const char* wal_path(Db& db) {
  if (!db.valid()) return nullptr;
  const char* file = sqlite3_db_filename(db.get(), "main");
  if (!file || !*file) return nullptr;
  return sqlite3_filename_wal(file);
}

// First what can be copied with no lock at all, then the rest under the
// write lock, and the cut, which needs every reader out of the log.
int checkpoint_and_cut(Db& own) {
  sqlite3_wal_checkpoint_v2(own.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return sqlite3_wal_checkpoint_v2(own.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                   nullptr);
}

// One read opens the connection's view of the log.
bool open_log(Db& own) {
  Stmt st = own.prepare("PRAGMA schema_version");
  return st.next();
}

}  // namespace

int64_t wal_file_bytes(Db& db) { return file_bytes(wal_path(db)); }

bool wal_cut_once(Db& own) {
  if (!open_log(own)) return false;
  return checkpoint_and_cut(own) == SQLITE_OK || file_bytes(wal_path(own)) == 0;
}

bool wal_shrink(Db& db, int64_t limit, std::chrono::milliseconds patience) {
  const char* wal = wal_path(db);
  if (!wal || file_bytes(wal) <= limit) return true;
  if (db.in_transaction()) return false;
  // A connection of its own that never waits on a lock: a checkpoint that
  // waited for readers while holding the write lock would hold up every
  // writer as long.
  std::optional<Db> own = Db::open(sqlite3_db_filename(db.get(), "main"),
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, 0);
  if (!own) return false;
  if (!open_log(*own)) return false;
  auto give_up = std::chrono::steady_clock::now() + patience;
  for (int round = 0;; round++) {
    int rc = checkpoint_and_cut(*own);
    // Another writer may have started the log over meanwhile, and cut it
    // back to the limit.
    if (rc == SQLITE_OK || file_bytes(wal) <= limit) return true;
    int primary = rc & 0xff;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() >= give_up)
      return false;
    // Readers are not told of here; they come and go within a search.
    std::this_thread::sleep_for(std::chrono::milliseconds(round < 20 ? 10 : 50));
  }
}

}  // namespace vorn
