// A thin owner of SQLite connections and prepared statements.
//
// Every statement the system runs goes through Stmt with bound parameters;
// nothing here builds SQL from values. Errors are reported as values: a Stmt
// that failed to prepare is !valid(), and every step on it reports failure.
//
// A Db and its statements belong to one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn {

// SQLite's words for the last statement that failed on this thread ("database
// or disk is full"), kept after the transaction it failed in was rolled back
// (which clears the connection's own message): for telling the person why a
// write was refused.
std::string last_sqlite_failure();

class Stmt {
 public:
  Stmt() = default;
  explicit Stmt(sqlite3_stmt* s) : stmt_(s) {}
  ~Stmt();
  Stmt(Stmt&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool valid() const { return stmt_ != nullptr; }

  // Parameters are numbered from 1, as in "?1". Texts are copied.
  Stmt& bind(int i, std::string_view text);
  Stmt& bind(int i, const char* text) { return bind(i, std::string_view(text)); }
  Stmt& bind(int i, const std::string& text) { return bind(i, std::string_view(text)); }
  Stmt& bind(int i, int64_t value);
  Stmt& bind(int i, int value) { return bind(i, static_cast<int64_t>(value)); }
  Stmt& bind(int i, uint32_t value) { return bind(i, static_cast<int64_t>(value)); }
  Stmt& bind_blob(int i, const void* data, size_t size);
  Stmt& bind_null(int i);
  bool bind_ok() const { return bind_ok_; }

  // One step: SQLITE_ROW, SQLITE_DONE or an error code (SQLITE_MISUSE when invalid).
  int step();
  // True when a row is available.
  bool next() { return step() == SQLITE_ROW; }
  // Runs to completion; true when the statement finished without error.
  bool run();
  void reset();

  std::string text(int col) const;
  std::string_view text_view(int col) const;  // valid until the next step
  int64_t int64(int col) const;
  bool is_null(int col) const;
  int column_type(int col) const;
  std::vector<uint8_t> blob(int col) const;
  std::string_view blob_view(int col) const;  // valid until the next step

  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool bind_ok_ = true;
};

class Db {
 public:
  Db() = default;
  ~Db();
  Db(Db&& o) noexcept;
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens a file with the given sqlite3_open_v2 flags and busy timeout; on
  // failure last_sqlite_failure() says why.
  static std::optional<Db> open(const std::string& path, int flags, int busy_timeout_ms);

  bool valid() const { return db_ != nullptr; }
  Stmt prepare(std::string_view sql);
  // Runs SQL without parameters (schema batches, pragmas, BEGIN/COMMIT).
  bool exec(const char* sql);
  int64_t changes() const;
  // Rows changed by every statement of this connection so far, those a
  // virtual table's own statements changed included.
  int64_t total_changes() const;
  int64_t last_insert_rowid() const;
  bool in_transaction() const;
  // How many transactions of this connection have been rolled back whole,
  // by a ROLLBACK or by SQLite itself (after a full disk or an I/O error it
  // may end the transaction on its own, a statement into it); a savepoint's
  // rollback does not count.
  int64_t rollbacks() const { return rollbacks_ ? *rollbacks_ : 0; }
  std::string errmsg() const;
  sqlite3* get() const { return db_; }

  // Set by open_index: whether the file carries the per-conversation row spans
  // that make reading and rewriting one conversation's turns independent of
  // the size of the index.
  bool has_turn_spans = false;
  // Also set by open_index: whether the file carries this program's other
  // additions (the Codex digest table and the change counter with its
  // triggers; see index_db.cc).
  bool has_extension = false;
  // What a folder above keeps with this connection alone (a cache that holds
  // only for the file as this connection sees it): one slot per key, the
  // address of something of that folder's own, empty until it fills it. The
  // slot goes with the connection; what it holds is that folder's business.
  std::shared_ptr<void>& client_data(const void* key) { return client_data_[key]; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const void*, std::shared_ptr<void>> client_data_;
  // Kept apart from the Db, which moves, since SQLite holds its address.
  std::unique_ptr<int64_t> rollbacks_;
};

// A transaction that only reads, ended (COMMIT) when it goes out of scope:
// the reads within see one state of the file and take its locks once, not
// once per statement. Inside a transaction it does nothing.
class ReadTxn {
 public:
  explicit ReadTxn(Db& db) : db_(db), open_(!db.in_transaction() && db.exec("BEGIN")) {}
  // Ending it never replaces the reason of a failure met inside.
  ~ReadTxn();
  ReadTxn(const ReadTxn&) = delete;
  ReadTxn& operator=(const ReadTxn&) = delete;
  // Whether it began a transaction of its own.
  bool ok() const { return open_; }
  // Ends it now (a writer that read first takes the write lock after it);
  // false when it was not open or the end failed.
  bool end() {
    if (!open_) return false;
    open_ = false;
    return db_.exec("COMMIT");
  }

 private:
  Db& db_;
  bool open_;
};

// A write transaction. Outside a transaction it runs BEGIN IMMEDIATE, so a
// writer waits on the busy timeout up front instead of failing at its first
// write after reading; inside one it nests as a savepoint. Rolls back unless
// commit() succeeded.
//
// SQLite may roll the whole transaction back by itself when a statement in it
// fails on a full disk or an I/O error. From then on the transaction is gone
// (alive() is false, even if the connection has begun another one since):
// commit() fails without touching the connection, and nothing is rolled back
// again. Neither the rollback nor a commit that cannot be made replaces the
// reason last_sqlite_failure() gives for the failure that ended it.
class WriteTxn {
 public:
  explicit WriteTxn(Db& db);
  ~WriteTxn();
  WriteTxn(const WriteTxn&) = delete;
  WriteTxn& operator=(const WriteTxn&) = delete;
  bool ok() const { return ok_; }
  // Begun, not yet committed, and not rolled back by SQLite meanwhile.
  bool alive() const;
  bool commit();

 private:
  Db& db_;
  bool ok_ = false;
  bool nested_ = false;
  bool done_ = false;
  int64_t rollbacks_at_start_ = 0;
};

}  // namespace vorn
