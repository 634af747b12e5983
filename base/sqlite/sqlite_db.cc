#include "base/sqlite/sqlite_db.h"

namespace vorn {

namespace {
thread_local std::string last_failure;

void note_failure(sqlite3* db, int rc) {
  std::string said = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // A read or write that failed under a virtual table comes back in the
  // table's words ("vtable constructor failed: messages"); the person is told
  // what happened to the disk first.
  int primary = rc & 0xff;
  if (primary == SQLITE_IOERR || primary == SQLITE_FULL) {
    std::string disk = sqlite3_errstr(primary);
    if (said.find(disk) == std::string::npos) said = disk + " (" + said + ")";
  }
  last_failure = std::move(said);
}

void count_rollback(void* counter) { ++*static_cast<int64_t*>(counter); }

// The connections of this thread inside a WriteTxn, each with how many are
// open on it (nested ones included).
thread_local std::vector<std::pair<sqlite3*, int>> open_writes;

void enter_write(sqlite3* h) {
  for (auto& [c, n] : open_writes)
    if (c == h) {
      n++;
      return;
    }
  open_writes.emplace_back(h, 1);
}

void leave_write(sqlite3* h) {
  for (size_t i = 0; i < open_writes.size(); i++)
    if (open_writes[i].first == h && --open_writes[i].second == 0) {
      open_writes.erase(open_writes.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// Whether SQLite has rolled back the transaction a WriteTxn still holds
// open on this connection. Until that WriteTxn ends, nothing more runs on
// the connection: each statement would otherwise run as a transaction of its
// own, storing the rest of what was meant to be all or nothing.
bool write_lost(sqlite3* h) {
  for (const auto& [c, n] : open_writes)
    if (c == h) return sqlite3_get_autocommit(h) != 0;
  return false;
}

// Runs cleanup SQL after a failure without letting its own failure (a
// rollback of a transaction SQLite has already ended) replace the reason the
// person is told.
void exec_keeping_failure(Db& db, const char* sql) {
  std::string kept = last_failure;
  db.exec(sql);
  last_failure = std::move(kept);
}
}  // namespace

std::string last_sqlite_failure() { return last_failure; }

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    bind_ok_ = o.bind_ok_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Stmt& Stmt::bind(int i, std::string_view text) {
  if (!stmt_ || sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT,
                                    SQLITE_UTF8) != SQLITE_OK)
    bind_ok_ = false;
  return *this;
}

Stmt& Stmt::bind(int i, int64_t value) {
  if (!stmt_ || sqlite3_bind_int64(stmt_, i, value) != SQLITE_OK) bind_ok_ = false;
  return *this;
}

Stmt& Stmt::bind_blob(int i, const void* data, size_t size) {
  if (!stmt_ || sqlite3_bind_blob64(stmt_, i, data, size, SQLITE_TRANSIENT) != SQLITE_OK)
    bind_ok_ = false;
  return *this;
}

Stmt& Stmt::bind_null(int i) {
  if (!stmt_ || sqlite3_bind_null(stmt_, i) != SQLITE_OK) bind_ok_ = false;
  return *this;
}

int Stmt::step() {
  if (!stmt_ || !bind_ok_) return SQLITE_MISUSE;
  // The reason stays the failure that ended the transaction.
  if (!open_writes.empty() && write_lost(sqlite3_db_handle(stmt_))) return SQLITE_ABORT;
  int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) note_failure(sqlite3_db_handle(stmt_), rc);
  return rc;
}

bool Stmt::run() {
  int rc;
  while ((rc = step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

void Stmt::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_ok_ = true;
}

std::string_view Stmt::text_view(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::string Stmt::text(int col) const { return std::string(text_view(col)); }

int64_t Stmt::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

int Stmt::column_type(int col) const { return sqlite3_column_type(stmt_, col); }

std::string_view Stmt::blob_view(int col) const {
  const void* p = sqlite3_column_blob(stmt_, col);
  if (!p) return {};
  return std::string_view(static_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::vector<uint8_t> Stmt::blob(int col) const {
  std::string_view v = blob_view(col);
  return std::vector<uint8_t>(v.begin(), v.end());
}

Db::~Db() {
  if (db_) sqlite3_close_v2(db_);
}

Db::Db(Db&& o) noexcept
    : has_turn_spans(o.has_turn_spans),
      has_extension(o.has_extension),
      db_(o.db_),
      client_data_(std::move(o.client_data_)),
      rollbacks_(std::move(o.rollbacks_)) {
  o.db_ = nullptr;
}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    rollbacks_ = std::move(o.rollbacks_);
    has_turn_spans = o.has_turn_spans;
    has_extension = o.has_extension;
    client_data_ = std::move(o.client_data_);
    o.db_ = nullptr;
  }
  return *this;
}

std::optional<Db> Db::open(const std::string& path, int flags, int busy_timeout_ms) {
  // SQLite keeps process-wide allocation statistics behind one mutex that
  // every allocation of every connection takes; with several threads on the
  // index (the bridge serves requests side by side) that mutex is where the
  // time goes. Nothing here reads the statistics. This only takes effect
  // before SQLite's first use in the process, hence once, up front.
  static const bool statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)statistics_off;
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    note_failure(h, rc);
    if (h) sqlite3_close_v2(h);
    return std::nullopt;
  }
  sqlite3_busy_timeout(h, busy_timeout_ms);
  sqlite3_extended_result_codes(h, 1);
  Db db;
  db.db_ = h;
  db.rollbacks_ = std::make_unique<int64_t>(0);
  sqlite3_rollback_hook(h, count_rollback, db.rollbacks_.get());
  return db;
}

Stmt Db::prepare(std::string_view sql) {
  if (!db_) return Stmt();
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    // Preparing reads the schema, so a failed read shows here first.
    note_failure(db_, rc);
    if (s) sqlite3_finalize(s);
    return Stmt();
  }
  return Stmt(s);
}

bool Db::exec(const char* sql) {
  if (!db_) return false;
  if (!open_writes.empty() && write_lost(db_)) return false;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) note_failure(db_, rc);
  return rc == SQLITE_OK;
}

int64_t Db::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

int64_t Db::total_changes() const { return db_ ? sqlite3_total_changes64(db_) : 0; }

int64_t Db::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

bool Db::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

std::string Db::errmsg() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

ReadTxn::~ReadTxn() {
  if (open_ && db_.in_transaction()) exec_keeping_failure(db_, "COMMIT");
}

WriteTxn::WriteTxn(Db& db) : db_(db) {
  // Inside a transaction SQLite has rolled back, a new one would commit on
  // its own what the caller means to be part of the lost one (exec refuses).
  nested_ = db_.in_transaction();
  rollbacks_at_start_ = db_.rollbacks();
  ok_ = db_.exec(nested_ ? "SAVEPOINT vorn_write" : "BEGIN IMMEDIATE");
  if (ok_) enter_write(db_.get());
}

bool WriteTxn::alive() const {
  return ok_ && !done_ && db_.rollbacks() == rollbacks_at_start_ && db_.in_transaction();
}

WriteTxn::~WriteTxn() {
  if (alive()) {
    if (nested_) {
      exec_keeping_failure(db_, "ROLLBACK TO vorn_write");
      exec_keeping_failure(db_, "RELEASE vorn_write");
    } else {
      exec_keeping_failure(db_, "ROLLBACK");
    }
  }
  if (ok_ && !done_) leave_write(db_.get());
}

bool WriteTxn::commit() {
  if (!ok_ || done_) return false;
  if (!alive()) {
    // Rolled back by SQLite after the failure that last_sqlite_failure()
    // already names; there is nothing to commit.
    done_ = true;
    leave_write(db_.get());
    return false;
  }
  bool committed = db_.exec(nested_ ? "RELEASE vorn_write" : "COMMIT");
  if (committed) {
    done_ = true;
    leave_write(db_.get());
  }
  return committed;
}

}  // namespace vorn
