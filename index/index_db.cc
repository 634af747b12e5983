#include "index/index_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/folders.h"

namespace vorn {

namespace {

// The twelve tables of the index, in order, then turn_spans: the first and
// last rowid of each conversation's turns in `messages`. `messages` is an FTS5
// table whose session_id column is unindexed, so finding one conversation's
// turns by that column reads the whole table; the span turns it into a rowid
// range. Programs that know only the twelve tables ignore it.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS sessions (
  session_id TEXT PRIMARY KEY,
  source TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  project TEXT NOT NULL DEFAULT '',
  project_path TEXT NOT NULL DEFAULT '',
  branch TEXT NOT NULL DEFAULT '',
  ended_at INTEGER NOT NULL DEFAULT 0,
  turns INTEGER NOT NULL DEFAULT 0,
  active_minutes INTEGER NOT NULL DEFAULT 0,
  indexed_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS sessions_ended ON sessions(ended_at DESC);
CREATE TABLE IF NOT EXISTS noted (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_path TEXT NOT NULL,
  text TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT '',
  recorded_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS noted_project ON noted(project_path, recorded_at DESC);
CREATE TABLE IF NOT EXISTS counted (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT '',
  count INTEGER NOT NULL DEFAULT 0,
  at INTEGER NOT NULL DEFAULT 0
);
CREATE VIRTUAL TABLE IF NOT EXISTS messages USING fts5(
  session_id UNINDEXED,
  role UNINDEXED,
  body,
  tokenize = 'porter unicode61'
);
CREATE TABLE IF NOT EXISTS seen (
  session_id TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS handovers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id TEXT NOT NULL,
  made_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS handovers_made ON handovers(made_at DESC);
CREATE TABLE IF NOT EXISTS threads (
  thread_id TEXT PRIMARY KEY,
  started_at INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL DEFAULT '',
  project TEXT NOT NULL DEFAULT '',
  awaiting INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS thread_members (
  thread_id TEXT NOT NULL,
  session_id TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT '',
  joined_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (thread_id, session_id)
);
CREATE INDEX IF NOT EXISTS thread_members_session ON thread_members(session_id);
CREATE TABLE IF NOT EXISTS transcript_digest (
  path TEXT PRIMARY KEY,
  mtime INTEGER NOT NULL,
  size INTEGER NOT NULL,
  session_id TEXT NOT NULL,
  project TEXT NOT NULL,
  project_name TEXT NOT NULL,
  title TEXT NOT NULL,
  last_prompt TEXT NOT NULL,
  branch TEXT NOT NULL,
  ended_at INTEGER NOT NULL,
  turns INTEGER NOT NULL,
  active_minutes INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS vectors (
  session_id TEXT NOT NULL,
  ord INTEGER NOT NULL,
  win INTEGER NOT NULL,
  digest INTEGER NOT NULL,
  vec BLOB NOT NULL,
  PRIMARY KEY (session_id, ord, win)
);
CREATE TABLE IF NOT EXISTS vectored (
  session_id TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS turn_spans (
  session_id TEXT PRIMARY KEY,
  first_row INTEGER NOT NULL,
  last_row INTEGER NOT NULL,
  turns INTEGER NOT NULL
);
)sql";

bool table_exists(Db& db, const char* name) {
  Stmt st = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  st.bind(1, name);
  return st.next();
}

// Creates the file with owner-only permissions before SQLite sees it; SQLite
// gives its WAL and shared-memory files the mode of the database file.
void precreate_private(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

// Why the file cannot be opened at all, as the system says it.
std::string cannot_open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "SQLite cannot open it";
}

}  // namespace

const char* index_schema_sql() { return kSchema; }

std::optional<std::string> index_path() {
  std::optional<std::string> dir = data_dir();
  if (!dir) return std::nullopt;
  return join_path(*dir, "index.sqlite");
}

std::expected<Db, std::string> open_index_at_with_reason(const std::string& path) {
  precreate_private(path);
  std::optional<Db> db =
      Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
               kIndexBusyTimeoutMs);
  if (!db) return std::unexpected(cannot_open(path));

  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=NORMAL");

  // A file that is not a database fails here, not at the first query.
  Stmt probe = db->prepare("PRAGMA user_version");
  if (!probe.valid()) return std::unexpected(db->errmsg());
  int version = 0;
  int rc = probe.step();
  if (rc == SQLITE_ROW) {
    version = static_cast<int>(probe.int64(0));
  } else if (rc != SQLITE_DONE) {
    // SQLITE_NOTADB and friends: the file is not an index.
    int primary = rc & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) return std::unexpected(db->errmsg());
  }
  probe = Stmt();

  if (version >= kIndexSchemaVersion) {
    db->has_turn_spans = table_exists(*db, "turn_spans");
    return std::move(*db);
  }

  // The migration is one transaction, so a process stopped half-way leaves the
  // file as it was (and turn_spans never exists without its rows). Another
  // process may have migrated while this one waited for the lock.
  WriteTxn txn(*db);
  if (!txn.ok()) return std::unexpected(db->errmsg());
  {
    Stmt again = db->prepare("PRAGMA user_version");
    if (again.next()) version = static_cast<int>(again.int64(0));
  }
  if (version < kIndexSchemaVersion) {
    bool spans_existed = table_exists(*db, "turn_spans");
    if (!db->exec(kSchema)) return std::unexpected(db->errmsg());
    if (version < 4) {
      // Files from before the project folder existed; on a fresh file the
      // column is already there and this fails harmlessly.
      db->exec("ALTER TABLE sessions ADD COLUMN project_path TEXT NOT NULL DEFAULT ''");
    }
    if (!spans_existed) {
      // Turns stored before the spans existed get one now. A conversation whose
      // rows are not contiguous gets its widest range, which is still correct.
      db->exec(
          "INSERT OR REPLACE INTO turn_spans (session_id, first_row, last_row, turns) "
          "SELECT session_id, MIN(rowid), MAX(rowid), COUNT(*) FROM messages "
          "GROUP BY session_id");
    }
    if (!db->exec("PRAGMA user_version = 8")) return std::unexpected(db->errmsg());
  }
  if (!txn.commit()) return std::unexpected(db->errmsg());
  db->has_turn_spans = table_exists(*db, "turn_spans");
  return std::move(*db);
}

std::optional<Db> open_index_at(const std::string& path) {
  std::expected<Db, std::string> db = open_index_at_with_reason(path);
  if (!db) return std::nullopt;
  return std::move(*db);
}

std::expected<Db, std::string> open_index_with_reason() {
  std::optional<std::string> dir = data_dir();
  if (!dir) return std::unexpected("no home folder");
  if (!make_dirs(*dir, 0700))
    return std::unexpected("cannot create " + *dir + ": " + std::strerror(errno));
  return open_index_at_with_reason(join_path(*dir, "index.sqlite"));
}

std::optional<Db> open_index() {
  std::expected<Db, std::string> db = open_index_with_reason();
  if (!db) return std::nullopt;
  return std::move(*db);
}

}  // namespace vorn
