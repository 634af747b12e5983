/*
 * Reads and writes the per-file digest rows of the index's transcript_digest table, and optionally
 * each file's stamp in file_stamps. DigestStatements prepares each of its four statements on first
 * use and reuses it for every later file. When a stamp is given and db.has_extension is set, a
 * lookup joins file_stamps and demands that stamp, and a store writes the stamp before the row.
 * The free lookup_digest and store_digest wrap a one-off DigestStatements without a stamp.
 * forget_stale_digests computes the stale paths in memory and deletes their rows and stamps inside
 * one write transaction.
 */
#include "capture/transcripts/transcript_digest.h"

#include <limits>
#include <unordered_set>

namespace vorn {

namespace {

// Accepts only an integer column within int32 range; on refusal, out is left untouched.
bool read_i32(const Stmt& st, int col, int32_t& out) {
  if (st.column_type(col) != SQLITE_INTEGER) return false;
  int64_t v = st.int64(col);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

// The row of a lookup: six texts, then ended_at and two 32-bit counts.
std::optional<WorkItem> read_row(Stmt& st) {
  // Columns follow the SELECT order of kLookupSql and kStampedLookupSql: 0 to 4 are text, 5 is the
  // branch, 6 is ended_at, 7 is turns and 8 is active_minutes.
  if (!st.next()) return std::nullopt;
  WorkItem item;
  // read_digest_texts covers columns 0 to 4, so the branch column is type-checked here separately.
  if (!read_digest_texts(st, 0, item) || st.column_type(5) != SQLITE_TEXT) return std::nullopt;
  if (st.column_type(6) != SQLITE_INTEGER) return std::nullopt;
  item.branch = st.text(5);
  item.ended_at = st.int64(6);
  if (!read_i32(st, 7, item.turns) || !read_i32(st, 8, item.active_minutes)) return std::nullopt;
  return item;
}

}  // namespace

// Every one of the five columns is type-checked before any is assigned, so a refused row leaves
// item unchanged.
bool read_digest_texts(const Stmt& st, int col, WorkItem& item) {
  for (int c = col; c < col + 5; c++)
    if (st.column_type(c) != SQLITE_TEXT) return false;
  item.session_id = st.text(col);
  item.project = st.text(col + 1);
  item.project_name = st.text(col + 2);
  item.title = st.text(col + 3);
  item.last_prompt = st.text(col + 4);
  return true;
}

// Each call builds and prepares a fresh statement, so many lookups in a row are better done
// through one DigestStatements.
std::optional<WorkItem> lookup_digest(Db& db, std::string_view path, int64_t mtime, int64_t size) {
  return DigestStatements(db).lookup(path, mtime, size);
}

void store_digest(Db& db, std::string_view path, int64_t mtime, int64_t size,
                  const WorkItem& item) {
  DigestStatements(db).store(path, mtime, size, item);
}

namespace {

// The upsert keeps one stamp per path, replacing the old stamp.
constexpr const char* kStampStoreSql =
    "INSERT INTO file_stamps (path, stamp) VALUES (?1, ?2) "
    "ON CONFLICT(path) DO UPDATE SET stamp = excluded.stamp";

// An unprepared statement (no stamps table) makes the store a no-op. The reset lets the same
// statement be bound again for the next path.
void store_stamp(Stmt& st, std::string_view path, std::string_view stamp) {
  if (!st.valid()) return;
  st.reset();
  st.bind(1, path).bind(2, stamp);
  st.run();
}

}  // namespace

FileStamps::FileStamps(Db& db) {
  // Without the extension, store_ stays invalid and every store does nothing.
  if (db.has_extension) store_ = db.prepare(kStampStoreSql);
}

void FileStamps::store(std::string_view path, std::string_view stamp) {
  store_stamp(store_, path, stamp);
}

namespace {

constexpr const char* kLookupSql =
    "SELECT session_id, project, project_name, title, last_prompt, branch,\n"
    "ended_at, turns, active_minutes\n"
    "FROM transcript_digest\n"
    "WHERE path = ?1 AND mtime = ?2 AND size = ?3";
// The inner join means a digest row with no stamp row is never found by a stamped lookup.
constexpr const char* kStampedLookupSql =
    "SELECT d.session_id, d.project, d.project_name, d.title, d.last_prompt, d.branch,\n"
    "d.ended_at, d.turns, d.active_minutes\n"
    "FROM transcript_digest d JOIN file_stamps s ON s.path = d.path\n"
    "WHERE d.path = ?1 AND d.mtime = ?2 AND d.size = ?3 AND s.stamp = ?4";
// The conflict on path turns a second store into an overwrite of every column, keeping one row per
// path.
constexpr const char* kStoreSql =
    "INSERT INTO transcript_digest\n"
    "(path, mtime, size, session_id, project, project_name, title,\n"
    "last_prompt, branch, ended_at, turns, active_minutes)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "ON CONFLICT(path) DO UPDATE SET\n"
    "mtime = excluded.mtime, size = excluded.size,\n"
    "session_id = excluded.session_id, project = excluded.project,\n"
    "project_name = excluded.project_name, title = excluded.title,\n"
    "last_prompt = excluded.last_prompt, branch = excluded.branch,\n"
    "ended_at = excluded.ended_at, turns = excluded.turns,\n"
    "active_minutes = excluded.active_minutes";

// The statement, prepared the first time it is needed: a scan makes these
// for each project folder, and most folders need one of them at most.
Stmt& ready(Db& db, Stmt& st, const char* sql) {
  // An invalid Stmt marks one not yet prepared; once prepared, it is reused on later calls.
  if (!st.valid()) st = db.prepare(sql);
  return st;
}

}  // namespace

DigestStatements::DigestStatements(Db& db) : db_(db) {}

std::optional<WorkItem> DigestStatements::lookup(std::string_view path, int64_t mtime, int64_t size,
                                                 std::optional<std::string_view> stamp) {
  // Without the stamps' table only size and time can tell.
  bool stamped = stamp && db_.has_extension;
  Stmt& st =
      stamped ? ready(db_, stamped_lookup_, kStampedLookupSql) : ready(db_, lookup_, kLookupSql);
  // Clears the previous run so the statement can be bound and stepped again.
  st.reset();
  st.bind(1, path).bind(2, mtime).bind(3, size);
  if (stamped) st.bind(4, *stamp);
  std::optional<WorkItem> item = read_row(st);
  st.reset();  // a finished lookup keeps no read transaction open
  return item;
}

void DigestStatements::store(std::string_view path, int64_t mtime, int64_t size,
                             const WorkItem& item, std::optional<std::string_view> stamp) {
  // The stamp is written before the row, and the two writes are not wrapped in a transaction here.
  if (stamp && db_.has_extension)
    store_stamp(ready(db_, stamp_store_, kStampStoreSql), path, *stamp);
  Stmt& st = ready(db_, store_, kStoreSql);
  st.reset();
  st.bind(1, path)
      .bind(2, mtime)
      .bind(3, size)
      .bind(4, item.session_id)
      .bind(5, item.project)
      .bind(6, item.project_name)
      .bind(7, item.title)
      .bind(8, item.last_prompt)
      .bind(9, item.branch)
      .bind(10, item.ended_at)
      .bind(11, item.turns)
      .bind(12, item.active_minutes);
  st.run();
}

void forget_stale_digests(Db& db, const std::vector<std::string>& seen) {
  if (seen.empty()) return;
  // The difference is worked out here rather than in one "NOT IN (?, ?, ...)"
  // statement, which stops working past SQLite's parameter limit; and an
  // unchanged set of files then costs one read and no write at all.
  std::unordered_set<std::string_view> keep(seen.begin(), seen.end());
  std::vector<std::string> stale;
  {
    Stmt st = db.prepare("SELECT path FROM transcript_digest");
    while (st.next()) {
      std::string_view path = st.text_view(0);
      if (keep.contains(path)) continue;
      // The path is copied because the view from text_view refers to the statement's current row,
      // and the loop steps on to the next one.
      stale.push_back(std::string(path));
    }
  }
  if (stale.empty()) return;
  WriteTxn txn(db);
  // If the transaction cannot start, nothing is deleted.
  if (!txn.ok()) return;
  Stmt del = db.prepare("DELETE FROM transcript_digest WHERE path = ?1");
  Stmt del_stamp;
  if (db.has_extension) del_stamp = db.prepare("DELETE FROM file_stamps WHERE path = ?1");
  for (const std::string& path : stale) {
    del.reset();
    del.bind(1, path);
    // A failed delete returns before commit is reached.
    if (!del.run()) return;
    if (del_stamp.valid()) {
      del_stamp.reset();
      del_stamp.bind(1, path);
      if (!del_stamp.run()) return;
    }
  }
  txn.commit();
}

}  // namespace vorn
