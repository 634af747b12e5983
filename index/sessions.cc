#include "index/sessions.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/text/utf8.h"

namespace vorn {

namespace {

constexpr const char* kPutSessionSql =
    "INSERT INTO sessions (session_id, source, title, project, project_path, branch, "
    "ended_at, turns, active_minutes, indexed_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT(session_id) DO UPDATE SET source = excluded.source, title = excluded.title, "
    "project = excluded.project, project_path = excluded.project_path, "
    "branch = excluded.branch, ended_at = excluded.ended_at, turns = excluded.turns, "
    "active_minutes = excluded.active_minutes, indexed_at = excluded.indexed_at";
// put_session for a row that already holds every value but the time: only
// the time is written (parameters as kPutSessionSql's).
constexpr const char* kTouchSessionSql =
    "UPDATE sessions SET indexed_at = ?10 WHERE session_id = ?1 AND source = ?2 AND title = ?3 "
    "AND project = ?4 AND project_path = ?5 AND branch = ?6 AND ended_at = ?7 AND turns = ?8 "
    "AND active_minutes = ?9";
constexpr const char* kIsSeenSql = "SELECT 1 FROM seen WHERE session_id = ?1 AND fingerprint = ?2";
constexpr const char* kSessionExistsSql = "SELECT 1 FROM sessions WHERE session_id = ?1";

bool run_put_session(Stmt& st, const Session& s) {
  st.bind(1, s.session_id)
      .bind(2, s.source)
      .bind(3, s.title)
      .bind(4, s.project)
      .bind(5, s.project_path)
      .bind(6, s.branch)
      .bind(7, s.ended_at)
      .bind(8, s.turns)
      .bind(9, s.active_minutes)
      .bind(10, now_ms());
  return st.run();
}

bool run_is_seen(Stmt& st, std::string_view session_id, std::string_view fingerprint) {
  st.bind(1, session_id).bind(2, fingerprint);
  return st.next();
}

bool run_session_exists(Stmt& st, std::string_view session_id) {
  st.bind(1, session_id);
  return st.next();
}

struct Span {
  int64_t first_row = 0;
  int64_t last_row = -1;
  int64_t turns = 0;
};

constexpr const char* kReadSpanSql =
    "SELECT first_row, last_row, turns FROM turn_spans WHERE session_id = ?1";
constexpr const char* kInsertTurnSql =
    "INSERT INTO messages (session_id, role, body) VALUES (?1,?2,?3)";
constexpr const char* kWriteSpanSql =
    "INSERT INTO turn_spans (session_id, first_row, last_row, turns) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(session_id) DO UPDATE SET first_row = excluded.first_row, "
    "last_row = excluded.last_row, turns = excluded.turns";
constexpr const char* kMarkSeenSql =
    "INSERT INTO seen (session_id, fingerprint) VALUES (?1, ?2) "
    "ON CONFLICT(session_id) DO UPDATE SET fingerprint = excluded.fingerprint";

}  // namespace

// The statements a rewrite of one conversation's turns runs, each prepared
// when first used and kept for the next conversation.
struct TurnStatements {
  explicit TurnStatements(Db& d) : db(d) {}
  Db& db;
  Stmt read_span, insert, write_span, mark_seen;

  Stmt& ready(Stmt& st, const char* sql) {
    if (st.valid()) st.reset();
    else st = db.prepare(sql);
    return st;
  }
};

namespace {

// The conversation's span (none when it has none); false when the read
// failed, which a rewrite must not take for "no turns to replace".
bool read_span(Stmt& st, std::string_view session_id, std::optional<Span>& span) {
  st.bind(1, session_id);
  span.reset();
  int rc = st.step();
  if (rc == SQLITE_ROW) span = Span{st.int64(0), st.int64(1), st.int64(2)};
  st.reset();
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

std::optional<Span> read_span(Stmt& st, std::string_view session_id) {
  std::optional<Span> span;
  read_span(st, session_id, span);
  return span;
}

std::optional<Span> read_span(Db& db, std::string_view session_id) {
  if (!db.has_turn_spans) return std::nullopt;
  Stmt st = db.prepare(kReadSpanSql);
  return read_span(st, session_id);
}

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

bool contiguous(const Span& span) {
  return span.turns <= 0 || span.last_row - span.first_row + 1 == span.turns;
}

// The rowid ranges holding a conversation's turns: its span when contiguous;
// else its runs when they add up to the span; else the span's whole range
// (every row in it is read and filtered by the id: slower, never wrong).
Ranges turn_ranges(Db& db, std::string_view session_id, const Span& span) {
  if (span.turns <= 0) return {};
  if (contiguous(span) || !db.has_extension) return {{span.first_row, span.last_row}};
  Stmt st = db.prepare(
      "SELECT first_row, last_row FROM turn_runs WHERE session_id = ?1 ORDER BY first_row");
  st.bind(1, session_id);
  Ranges runs;
  int64_t rows = 0;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    int64_t a = st.int64(0), b = st.int64(1);
    if (b < a || (!runs.empty() && a <= runs.back().second)) return {{span.first_row, span.last_row}};
    runs.emplace_back(a, b);
    rows += b - a + 1;
  }
  if (rc != SQLITE_DONE || runs.empty() || rows != span.turns ||
      runs.front().first != span.first_row || runs.back().second != span.last_row)
    return {{span.first_row, span.last_row}};
  return runs;
}

// Runs `sql` (selecting from `messages` with ?1, ?2 the range and ?3 the id)
// over each range, in order (backwards with `backwards`), handing every row
// to `row`; false when a step fails or `row` says stop.
template <typename Row>
bool over_ranges(Db& db, const char* sql, std::string_view session_id, const Ranges& ranges,
                 bool backwards, Row row) {
  Stmt st = db.prepare(sql);
  if (!st.valid()) return false;
  for (size_t k = 0; k < ranges.size(); k++) {
    const auto& [a, b] = ranges[backwards ? ranges.size() - 1 - k : k];
    st.reset();
    st.bind(1, a).bind(2, b).bind(3, session_id);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
      if (!row(st)) return false;
    if (rc != SQLITE_DONE) return false;
  }
  return true;
}

// With spans, a conversation without one has no turns unless its row claims
// some: then another program wrote them and only a full read finds them.
// Turns written by any program record a fingerprint in `seen`, so a row that
// claims turns but has no fingerprint (a conversation listed without text) has
// none to find, and needs no full read.
// None when the read failed.
std::optional<bool> row_claims_turns_checked(Db& db, std::string_view session_id) {
  Stmt st = db.prepare(
      "SELECT 1 FROM sessions s JOIN seen f ON f.session_id = s.session_id "
      "WHERE s.session_id = ?1 AND s.turns > 0");
  st.bind(1, session_id);
  int rc = st.step();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::nullopt;
}

bool row_claims_turns(Db& db, std::string_view session_id) {
  return row_claims_turns_checked(db, session_id).value_or(false);
}

std::vector<Turn> read_turns(Stmt& st) {
  std::vector<Turn> out;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) out.push_back(Turn{st.text(0), st.text(1)});
  if (rc != SQLITE_DONE) return {};
  return out;
}

std::vector<Turn> scan_turns(Db& db, std::string_view session_id) {
  Stmt st = db.prepare("SELECT role, body FROM messages WHERE session_id = ?1 ORDER BY rowid");
  st.bind(1, session_id);
  return read_turns(st);
}

// Deletes the conversation's old turns (`old` is their span as read before the
// new ones went in), sparing the new turns `fresh` just written. With
// `first_write` the conversation had no row before its writer stored one, so
// its row cannot tell of turns written elsewhere: no span means no turns.
bool delete_old_turns(Db& db, std::string_view session_id, const std::optional<Span>& old,
                      const Span& fresh, bool first_write) {
  if (old) {
    int64_t last = old->last_row;
    if (fresh.turns > 0) last = std::min(last, fresh.first_row - 1);
    Stmt del = db.prepare(
        "DELETE FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3");
    int64_t deleted = 0;
    for (auto [a, b] : turn_ranges(db, session_id, *old)) {
      b = std::min(b, last);
      if (b < a) continue;
      del.reset();
      del.bind(1, a).bind(2, b).bind(3, session_id);
      if (!del.run()) return false;
      deleted += db.changes();
    }
    if (db.has_extension) {
      Stmt runs = db.prepare("DELETE FROM turn_runs WHERE session_id = ?1");
      runs.bind(1, session_id);
      if (!runs.run()) return false;
    }
    // A count that disagrees means someone else touched these rows: fall
    // through to the full delete so nothing of the old conversation survives.
    if (deleted == old->turns) return true;
  } else if (db.has_turn_spans) {
    if (first_write) return true;
    std::optional<bool> claims = row_claims_turns_checked(db, session_id);
    if (!claims) return false;
    if (!*claims) return true;
  }
  Stmt del = db.prepare(
      "DELETE FROM messages WHERE session_id = ?1 AND rowid NOT BETWEEN ?2 AND ?3");
  del.bind(1, session_id).bind(2, fresh.first_row).bind(3, fresh.last_row);
  return del.run();
}

bool write_span(TurnStatements& sts, std::string_view session_id, const Span& span) {
  if (!sts.db.has_turn_spans) return true;
  Stmt& st = sts.ready(sts.write_span, kWriteSpanSql);
  st.bind(1, session_id).bind(2, span.first_row).bind(3, span.last_row).bind(4, span.turns);
  return st.run();
}

bool run_mark_seen(Stmt& st, std::string_view session_id, std::string_view fingerprint) {
  st.bind(1, session_id).bind(2, fingerprint);
  return st.run();
}

}  // namespace

bool put_session(Db& db, const Session& s) {
  Stmt st = db.prepare(kPutSessionSql);
  return run_put_session(st, s);
}

namespace {

// The conversation's new turns in, its old ones out (see write_messages):
// the span of the new ones, or none on failure.
// The turns stored for the conversation (span `old`), when they can be read
// whole; none otherwise.
std::optional<std::vector<Turn>> stored_turns(Db& db, std::string_view session_id,
                                              const Span& old) {
  std::vector<Turn> out;
  bool ok = over_ranges(
      db, "SELECT role, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
          "ORDER BY rowid",
      session_id, turn_ranges(db, session_id, old), false, [&](Stmt& st) {
        out.push_back(Turn{st.text(0), st.text(1)});
        return true;
      });
  if (!ok || static_cast<int64_t>(out.size()) != old.turns) return std::nullopt;
  return out;
}

}  // namespace

// Writes one conversation's new turns, handed over one at a time, and takes
// its old ones out. While the turns handed over equal the stored ones in
// order nothing is written: a conversation that only grew gets the turns past
// the stored ones appended, so the earlier turns keep their rows, rowids and
// positions and nothing anyone keeps of them goes stale. At the first turn
// that differs, or when fewer come than are stored, the turns matched so far
// are copied as new rows, the rest follow, and the old rows go once all are
// in. New rows always get rowids above the old ones: every rewrite changes
// the conversation's largest rowid, which the embedding pass relies on to
// notice it (deleting first would let the newest conversation reuse its own
// rowids). One stored turn is held at a time, whatever the length of the
// conversation.
class TurnReplacer {
 public:
  // `count`: how many turns with text will come, when known; fewer than are
  // stored cannot be growth, and the comparison is spared.
  TurnReplacer(TurnStatements& sts, std::string_view session_id, bool first_write,
               std::optional<size_t> count)
      : sts_(sts), db_(sts.db), id_(session_id), first_write_(first_write) {
    if (db_.has_turn_spans &&
        !read_span(sts_.ready(sts_.read_span, kReadSpanSql), session_id, old_)) {
      failed_ = true;
      return;
    }
    // Runs can only be kept where the file has their table.
    if (!first_write && old_ && old_->turns > 0 && db_.has_extension &&
        (!count || static_cast<int64_t>(*count) >= old_->turns)) {
      old_ranges_ = turn_ranges(db_, id_, *old_);
      mode_ = Mode::COMPARE;
    }
  }

  // Called once, before the first write; false stops the writing. A hook
  // that ends the read the turns were compared under and begins a write
  // transaction (so that no lock is held while they are compared) is
  // followed by a look at the conversation's span: when another writer
  // changed the stored turns in between, nothing is written.
  void before_first_write(std::function<bool()> hook) { hook_ = std::move(hook); }
  bool will_write() {
    if (wrote_) return true;
    wrote_ = true;
    if (!hook_) return true;
    if (!hook_()) return false;
    if (!db_.has_turn_spans) return true;
    std::optional<Span> now;
    if (!read_span(sts_.ready(sts_.read_span, kReadSpanSql), id_, now)) return false;
    return now.has_value() == old_.has_value() &&
           (!now || (now->first_row == old_->first_row && now->last_row == old_->last_row &&
                     now->turns == old_->turns));
  }

  // A turn whose body is empty or only white space is passed over.
  bool add(const Turn& t) {
    if (failed_) return false;
    if (trim_unicode(t.body).empty()) return true;
    if (mode_ == Mode::COMPARE) {
      std::optional<Turn> stored;
      bool read = next_stored(stored);
      if (read && stored && *stored == t) {
        matched_++;
        return true;
      }
      bool grew = read && !stored && matched_ == old_->turns;
      if (grew ? !start_appending() : !start_inserting()) return fail();
    }
    return insert(t) || fail();
  }

  // The span of the conversation's turns as they now stand; none on failure.
  std::optional<Span> finish() {
    if (failed_) return std::nullopt;
    if (mode_ == Mode::COMPARE) {
      std::optional<Turn> more;
      if (next_stored(more) && !more && matched_ == old_->turns) {
        cursor_ = Stmt();
        return old_;  // the same turns
      }
      if (!start_inserting()) return std::nullopt;
    }
    if (mode_ == Mode::APPEND) return finish_appending();
    if (!will_write() || !delete_old_turns(db_, id_, old_, span_, first_write_))
      return std::nullopt;
    return span_;
  }

 private:
  enum class Mode { INSERT, COMPARE, APPEND };

  bool fail() {
    failed_ = true;
    return false;
  }

  // The next stored turn in order (none past the last); false when the read
  // failed or found more rows than the span says, either of which takes the
  // stored turns for something else than what was written.
  bool next_stored(std::optional<Turn>& row) {
    row.reset();
    while (true) {
      if (!cursor_open_) {
        if (range_ >= old_ranges_.size()) return true;
        if (!cursor_.valid())
          cursor_ = db_.prepare(
              "SELECT role, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
              "ORDER BY rowid");
        if (!cursor_.valid()) return false;
        cursor_.reset();
        cursor_.bind(1, old_ranges_[range_].first).bind(2, old_ranges_[range_].second).bind(3, id_);
        cursor_open_ = true;
      }
      int rc = cursor_.step();
      if (rc == SQLITE_ROW) {
        if (++stored_read_ > old_->turns) return false;
        row = Turn{cursor_.text(0), cursor_.text(1)};
        return true;
      }
      if (rc != SQLITE_DONE) return false;
      cursor_open_ = false;
      range_++;
    }
  }

  bool start_appending() {
    cursor_ = Stmt();
    mode_ = Mode::APPEND;
    span_ = *old_;
    runs_ = old_ranges_;
    return true;
  }

  // Copies the turns matched so far as new rows, a few at a time, and goes
  // on writing every turn anew.
  bool start_inserting() {
    cursor_ = Stmt();
    mode_ = Mode::INSERT;
    span_ = Span{1, 0, 0};
    constexpr size_t kCopyRows = 256;
    constexpr size_t kCopyBytes = 4 << 20;
    Stmt read = db_.prepare(
        "SELECT rowid, role, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
        "ORDER BY rowid");
    int64_t left = matched_;
    size_t r = 0;
    int64_t from = old_ranges_.empty() ? 0 : old_ranges_[0].first;
    while (left > 0) {
      if (!read.valid() || r >= old_ranges_.size()) return false;
      std::vector<Turn> some;
      size_t bytes = 0;
      read.reset();
      read.bind(1, std::max(from, old_ranges_[r].first))
          .bind(2, old_ranges_[r].second)
          .bind(3, id_);
      int rc = SQLITE_DONE;
      while (static_cast<int64_t>(some.size()) < left && some.size() < kCopyRows &&
             bytes < kCopyBytes && (rc = read.step()) == SQLITE_ROW) {
        from = read.int64(0) + 1;
        some.push_back(Turn{read.text(1), read.text(2)});
        bytes += some.back().body.size();
      }
      bool range_done = some.empty();
      if (range_done && rc != SQLITE_DONE) return false;
      read.reset();
      for (const Turn& t : some)
        if (!insert(t)) return false;
      left -= static_cast<int64_t>(some.size());
      if (range_done && ++r < old_ranges_.size()) from = old_ranges_[r].first;
    }
    return true;
  }

  bool insert(const Turn& t) {
    if (!will_write()) return false;
    Stmt& ins = sts_.ready(sts_.insert, kInsertTurnSql);
    ins.bind(1, id_).bind(2, t.role).bind(3, t.body);
    if (!ins.run()) return false;
    int64_t rowid = db_.last_insert_rowid();
    if (mode_ == Mode::APPEND) {
      if (!runs_.empty() && runs_.back().second + 1 == rowid)
        runs_.back().second = rowid;
      else
        runs_.emplace_back(rowid, rowid);
    } else if (span_.turns == 0) {
      span_.first_row = rowid;
    }
    span_.first_row = std::min(span_.first_row, rowid);
    span_.last_row = std::max(span_.last_row, rowid);
    span_.turns++;
    return true;
  }

  std::optional<Span> finish_appending() {
    if (span_.turns != old_->turns && !contiguous(span_)) {
      // The runs are written whole, so runs another program left stale go.
      Stmt del = db_.prepare("DELETE FROM turn_runs WHERE session_id = ?1");
      del.bind(1, id_);
      Stmt put = db_.prepare(
          "INSERT INTO turn_runs (session_id, first_row, last_row) VALUES (?1, ?2, ?3)");
      if (!del.run() || !put.valid()) return std::nullopt;
      for (const auto& [a, b] : runs_) {
        put.reset();
        put.bind(1, id_).bind(2, a).bind(3, b);
        if (!put.run()) return std::nullopt;
      }
    }
    return span_;
  }

  TurnStatements& sts_;
  Db& db_;
  std::string id_;
  bool first_write_;
  bool failed_ = false;
  std::optional<Span> old_;
  Mode mode_ = Mode::INSERT;
  // COMPARE: the stored turns, read in order.
  Ranges old_ranges_;
  size_t range_ = 0;
  Stmt cursor_;
  bool cursor_open_ = false;
  int64_t stored_read_ = 0;
  int64_t matched_ = 0;
  // APPEND: the stored span and runs with the appended rows; INSERT: the new rows.
  Span span_{1, 0, 0};
  Ranges runs_;
  std::function<bool()> hook_;
  bool wrote_ = false;
};

namespace {

std::optional<Span> replace_turns(TurnStatements& sts, std::string_view session_id,
                                  const std::vector<Turn>& turns, bool first_write) {
  size_t with_text = 0;
  for (const Turn& t : turns)
    if (!trim_unicode(t.body).empty()) with_text++;
  TurnReplacer replacer(sts, session_id, first_write, with_text);
  for (const Turn& t : turns)
    if (!replacer.add(t)) return std::nullopt;
  return replacer.finish();
}

// The span and fingerprint that go with the turns replace_turns wrote.
bool record_turns(TurnStatements& sts, std::string_view session_id, const Span& span,
                  std::string_view fingerprint) {
  return write_span(sts, session_id, span) &&
         run_mark_seen(sts.ready(sts.mark_seen, kMarkSeenSql), session_id, fingerprint);
}

bool write_messages(TurnStatements& sts, std::string_view session_id,
                    const std::vector<Turn>& turns, std::string_view fingerprint,
                    bool first_write, bool guarded = true) {
  std::optional<WriteTxn> txn;
  if (guarded) {
    txn.emplace(sts.db);
    if (!txn->ok()) return false;
  }
  std::optional<Span> span = replace_turns(sts, session_id, turns, first_write);
  if (!span || !record_turns(sts, session_id, *span, fingerprint)) return false;
  return !txn || txn->commit();
}

}  // namespace

bool put_messages(Db& db, std::string_view session_id, const std::vector<Turn>& turns,
                  std::string_view fingerprint) {
  TurnStatements sts(db);
  return write_messages(sts, session_id, turns, fingerprint, false);
}

bool put_first_messages(Db& db, std::string_view session_id, const std::vector<Turn>& turns,
                        std::string_view fingerprint) {
  TurnStatements sts(db);
  return write_messages(sts, session_id, turns, fingerprint, true);
}

bool put_first_messages_unguarded(Db& db, std::string_view session_id,
                                  const std::vector<Turn>& turns, std::string_view fingerprint) {
  if (!db.in_transaction()) return false;
  TurnStatements sts(db);
  return write_messages(sts, session_id, turns, fingerprint, true, false);
}

struct FirstTurnsWriter::Written {
  std::string session_id;
  Span span;
  std::string fingerprint;
};

FirstTurnsWriter::FirstTurnsWriter(Db& db) : statements_(std::make_unique<TurnStatements>(db)) {}

FirstTurnsWriter::~FirstTurnsWriter() = default;

bool FirstTurnsWriter::add(std::string_view session_id, const std::vector<Turn>& turns,
                           std::string_view fingerprint) {
  std::optional<Span> span;
  if (statements_->db.in_transaction())
    span = replace_turns(*statements_, session_id, turns, true);
  if (!span) {
    written_.clear();  // the caller rolls back the turns added so far
    return false;
  }
  written_.push_back(Written{std::string(session_id), *span, std::string(fingerprint)});
  return true;
}

bool FirstTurnsWriter::finish() {
  bool ok = true;
  for (const Written& w : written_) {
    if (!record_turns(*statements_, w.session_id, w.span, w.fingerprint)) {
      ok = false;
      break;
    }
  }
  written_.clear();
  return ok;
}

TurnStreamWriter::TurnStreamWriter(Db& db, std::string_view session_id, bool first_write,
                                   std::function<bool()> before_first_write)
    : session_id_(session_id), statements_(std::make_unique<TurnStatements>(db)) {
  failed_ = !db.in_transaction();
  if (failed_) return;
  replacer_ = std::make_unique<TurnReplacer>(*statements_, session_id, first_write, std::nullopt);
  replacer_->before_first_write(std::move(before_first_write));
}

TurnStreamWriter::~TurnStreamWriter() = default;

bool TurnStreamWriter::add(const Turn& turn) {
  if (failed_ || !replacer_->add(turn)) failed_ = true;
  return !failed_;
}

bool TurnStreamWriter::finish(std::string_view fingerprint) {
  if (failed_) return false;
  std::optional<Span> span = replacer_->finish();
  failed_ = !span || !replacer_->will_write() ||
            !record_turns(*statements_, session_id_, *span, fingerprint);
  return !failed_;
}

bool is_seen(Db& db, std::string_view session_id, std::string_view fingerprint) {
  Stmt st = db.prepare(kIsSeenSql);
  return run_is_seen(st, session_id, fingerprint);
}

bool mark_seen(Db& db, std::string_view session_id, std::string_view fingerprint) {
  Stmt st = db.prepare(kMarkSeenSql);
  return run_mark_seen(st, session_id, fingerprint);
}

bool session_exists(Db& db, std::string_view session_id) {
  Stmt st = db.prepare(kSessionExistsSql);
  return run_session_exists(st, session_id);
}

SessionRowWriter::SessionRowWriter(Db& db)
    : db_(db),
      touch_(db.prepare(kTouchSessionSql)),
      put_(db.prepare(kPutSessionSql)),
      exists_(db.prepare(kSessionExistsSql)),
      seen_(db.prepare(kIsSeenSql)) {}

// Each statement is reset before it is bound again and after it is read, so a
// finished lookup never keeps a read transaction open.
bool SessionRowWriter::put_session(const Session& s, bool* changed) {
  // Every pass writes every listed conversation's row again, and nearly all
  // of them hold the same values: setting their time alone leaves the
  // end-time index and the triggers on the row's folder alone, where the
  // upsert rewrites them. The row ends up the same either way.
  touch_.reset();
  bool same = run_put_session(touch_, s) && db_.changes() == 1;
  if (changed) *changed = !same;
  if (same) return true;
  put_.reset();
  return run_put_session(put_, s);
}

bool SessionRowWriter::session_exists(std::string_view session_id) {
  exists_.reset();
  exists_.bind(1, session_id);
  int rc = exists_.step();
  exists_.reset();
  // A failed read answers "exists": a rewrite that looks for old turns in
  // vain costs time, one that takes a stored conversation for new leaves its
  // old turns beside the new ones.
  return rc != SQLITE_DONE;
}

bool SessionRowWriter::is_seen(std::string_view session_id, std::string_view fingerprint) {
  seen_.reset();
  bool found = run_is_seen(seen_, session_id, fingerprint);
  seen_.reset();
  return found;
}

std::expected<std::optional<std::string>, std::string> read_session_source(
    Db& db, std::string_view session_id) {
  Stmt st = db.prepare("SELECT source FROM sessions WHERE session_id = ?1");
  st.bind(1, session_id);
  int rc = st.step();
  if (rc == SQLITE_ROW) return st.text(0);
  if (rc == SQLITE_DONE) return std::nullopt;
  return std::unexpected(last_sqlite_failure());
}

std::optional<std::string> session_source(Db& db, std::string_view session_id) {
  Stmt st = db.prepare("SELECT source FROM sessions WHERE session_id = ?1");
  st.bind(1, session_id);
  if (!st.next()) return std::nullopt;
  return st.text(0);
}

std::vector<Turn> session_messages(Db& db, std::string_view session_id) {
  if (std::optional<Span> span = read_span(db, session_id)) {
    if (span->turns == 0) return {};
    if (std::optional<std::vector<Turn>> turns = stored_turns(db, session_id, *span))
      return std::move(*turns);
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return {};
  }
  return scan_turns(db, session_id);
}

// Spans found exact (see exact_ranges) while the file stays as it was: no
// commit since by any connection, no change by this one. Counting a span's
// rows takes as long as the conversation is long, and a reader often asks
// twice of one conversation in one transaction (its turn, then its stamp).
struct ExactSpans {
  uint32_t version = 0;
  int64_t changes = -1;
  std::unordered_map<std::string, std::pair<Span, Ranges>> found;
};

namespace {

constexpr size_t kExactSpansKept = 4096;

// The file's state as this connection sees it, inside a transaction only:
// outside one, every statement may see another state.
std::optional<std::pair<uint32_t, int64_t>> file_state(Db& db) {
  if (!db.in_transaction()) return std::nullopt;
  unsigned int version = 0;
  if (sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
    return std::nullopt;
  return std::pair<uint32_t, int64_t>{version, db.total_changes()};
}

bool same_span(const Span& a, const Span& b) {
  return a.first_row == b.first_row && a.last_row == b.last_row && a.turns == b.turns;
}

// The ranges of a span when they place each of its turns exactly (contiguous,
// or runs that add up to it) and every rowid in them is a stored row; none
// otherwise.
std::optional<Ranges> exact_ranges(Db& db, std::string_view session_id, const Span& span) {
  if (span.turns <= 0) return std::nullopt;
  std::optional<std::pair<uint32_t, int64_t>> state = file_state(db);
  ExactSpans* known = db.exact_spans.get();
  if (state && known && known->version == state->first && known->changes == state->second) {
    auto it = known->found.find(std::string(session_id));
    if (it != known->found.end() && same_span(it->second.first, span)) return it->second.second;
  }
  Ranges ranges = turn_ranges(db, session_id, span);
  int64_t places = 0;
  for (const auto& [a, b] : ranges) places += b - a + 1;
  if (places != span.turns) return std::nullopt;
  Stmt count = db.prepare("SELECT count(*) FROM messages_docsize WHERE id BETWEEN ?1 AND ?2");
  if (!count.valid()) return std::nullopt;
  int64_t rows = 0;
  for (const auto& [a, b] : ranges) {
    count.reset();
    count.bind(1, a).bind(2, b);
    if (!count.next()) return std::nullopt;
    rows += count.int64(0);
  }
  if (rows != span.turns) return std::nullopt;
  if (state) {
    if (!db.exact_spans) db.exact_spans = std::make_shared<ExactSpans>();
    ExactSpans& kept = *db.exact_spans;
    if (kept.version != state->first || kept.changes != state->second) {
      kept.found.clear();
      kept.version = state->first;
      kept.changes = state->second;
    }
    if (kept.found.size() < kExactSpansKept)
      kept.found.insert_or_assign(std::string(session_id), std::pair<Span, Ranges>{span, ranges});
  }
  return ranges;
}

}  // namespace

std::optional<Turn> session_turn(Db& db, std::string_view session_id, int64_t ord) {
  if (ord < 0) return std::nullopt;
  if (std::optional<Span> span = read_span(db, session_id)) {
    if (span->turns == 0 || ord >= span->turns) {
      // Past the span's turns: only a full read can say there is more.
    } else if (std::optional<Ranges> ranges = exact_ranges(db, session_id, *span)) {
      int64_t left = ord;
      for (const auto& [a, b] : *ranges) {
        if (left > b - a) {
          left -= b - a + 1;
          continue;
        }
        Stmt st = db.prepare("SELECT session_id, role, body FROM messages WHERE rowid = ?1");
        st.bind(1, a + left);
        if (st.next() && st.column_type(0) == SQLITE_TEXT && st.text_view(0) == session_id)
          return Turn{st.text(1), st.text(2)};
        break;
      }
    }
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return std::nullopt;
  }
  std::vector<Turn> turns = session_messages(db, session_id);
  if (static_cast<size_t>(ord) >= turns.size()) return std::nullopt;
  return std::move(turns[static_cast<size_t>(ord)]);
}

std::optional<TurnsStamp> session_turns_stamp(Db& db, std::string_view session_id) {
  std::optional<Span> span;
  TurnsStamp stamp;
  if (db.has_extension) {
    // Span and rewrite read in one statement, so of one state of the file.
    Stmt st = db.prepare(
        "SELECT t.first_row, t.last_row, t.turns, coalesce(r.removal, 0) FROM turn_spans t "
        "LEFT JOIN rewritten_sessions r ON r.session_id = t.session_id WHERE t.session_id = ?1");
    st.bind(1, session_id);
    if (!st.next()) return std::nullopt;
    span = Span{st.int64(0), st.int64(1), st.int64(2)};
    stamp.rewritten = st.int64(3);
  } else {
    span = read_span(db, session_id);
    if (!span) return std::nullopt;
  }
  stamp.first_row = span->first_row;
  stamp.last_row = span->last_row;
  stamp.turns = span->turns;
  if (span->turns == 0) return stamp;
  if (!exact_ranges(db, session_id, *span)) return std::nullopt;
  return stamp;
}

std::optional<std::vector<Turn>> session_turns_from(Db& db, std::string_view session_id,
                                                    int64_t from) {
  if (from < 0) return std::nullopt;
  if (std::optional<Span> span = read_span(db, session_id)) {
    if (span->turns == 0 || from >= span->turns) return std::vector<Turn>{};
    if (std::optional<Ranges> ranges = exact_ranges(db, session_id, *span)) {
      // The ranges past the first `from` places.
      Ranges rest;
      int64_t skip = from;
      for (auto [a, b] : *ranges) {
        if (skip > b - a) {
          skip -= b - a + 1;
          continue;
        }
        rest.emplace_back(a + skip, b);
        skip = 0;
      }
      std::vector<Turn> out;
      bool ok = over_ranges(
          db, "SELECT role, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
              "ORDER BY rowid",
          session_id, rest, false, [&](Stmt& st) {
            out.push_back(Turn{st.text(0), st.text(1)});
            return true;
          });
      if (ok && static_cast<int64_t>(out.size()) == span->turns - from) return out;
    }
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return std::vector<Turn>{};
  }
  std::vector<Turn> turns = session_messages(db, session_id);
  if (static_cast<size_t>(from) >= turns.size()) return std::vector<Turn>{};
  return std::vector<Turn>(turns.begin() + from, turns.end());
}

std::vector<std::pair<int64_t, int64_t>> turn_row_ranges(Db& db, std::string_view session_id,
                                                         int64_t first_row, int64_t last_row,
                                                         int64_t turns) {
  return turn_ranges(db, session_id, Span{first_row, last_row, turns});
}

std::vector<int64_t> session_rowids(Db& db, std::string_view session_id) {
  auto read = [](Stmt& st) {
    std::vector<int64_t> out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) out.push_back(st.int64(0));
    if (rc != SQLITE_DONE) out.clear();
    return out;
  };
  if (std::optional<Span> span = read_span(db, session_id)) {
    if (span->turns == 0) return {};
    std::vector<int64_t> ids;
    bool ok = over_ranges(
        db, "SELECT rowid FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
            "ORDER BY rowid",
        session_id, turn_ranges(db, session_id, *span), false, [&](Stmt& st) {
          ids.push_back(st.int64(0));
          return true;
        });
    if (ok && static_cast<int64_t>(ids.size()) == span->turns) return ids;
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return {};
  }
  Stmt st = db.prepare("SELECT rowid FROM messages WHERE session_id = ?1 ORDER BY rowid");
  st.bind(1, session_id);
  return read(st);
}

std::optional<std::string> last_turn_with_role(Db& db, std::string_view session_id,
                                               std::string_view role) {
  if (std::optional<Span> span = read_span(db, session_id)) {
    if (span->turns == 0) return std::nullopt;
    std::optional<std::string> found;
    int64_t rows = 0;
    bool ok = over_ranges(
        db, "SELECT role, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
            "ORDER BY rowid DESC",
        session_id, turn_ranges(db, session_id, *span), true, [&](Stmt& st) {
          rows++;
          if (!found && st.text_view(0) == role) found = st.text(1);
          return true;
        });
    // The whole span is counted so that rows another program added outside it
    // send the read to the full scan below.
    if (ok && rows == span->turns) return found;
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return std::nullopt;
  }
  Stmt st = db.prepare(
      "SELECT body FROM messages WHERE session_id = ?1 AND role = ?2 ORDER BY rowid DESC LIMIT 1");
  st.bind(1, session_id).bind(2, role);
  if (!st.next()) return std::nullopt;
  return st.text(0);
}

std::optional<std::vector<TurnText>> session_turn_texts(Db& db, std::string_view session_id) {
  auto read = [](Stmt& st) -> std::optional<std::vector<TurnText>> {
    std::vector<TurnText> out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) out.push_back(TurnText{st.int64(0), st.text(1)});
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
  };
  if (std::optional<Span> span = read_span(db, session_id)) {
    if (span->turns == 0) return std::vector<TurnText>{};
    std::vector<TurnText> texts;
    bool ok = over_ranges(
        db, "SELECT rowid, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
            "ORDER BY rowid",
        session_id, turn_ranges(db, session_id, *span), false, [&](Stmt& st) {
          texts.push_back(TurnText{st.int64(0), st.text(1)});
          return true;
        });
    if (ok && static_cast<int64_t>(texts.size()) == span->turns) return texts;
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return std::vector<TurnText>{};
  }
  Stmt st = db.prepare("SELECT rowid, body FROM messages WHERE session_id = ?1 ORDER BY rowid");
  st.bind(1, session_id);
  return read(st);
}

bool same_turn(const Turn& stored, const Turn& captured) {
  if (stored.role != captured.role) return false;
  std::string a = collapse_spaces(stored.body);
  std::string b = collapse_spaces(captured.body);
  if (a == b) return true;
  if (std::min(a.size(), b.size()) < 24) return false;
  return a.starts_with(b) || b.starts_with(a);
}

std::vector<Turn> merge_turns(const std::vector<Turn>& stored, const std::vector<Turn>& captured) {
  if (stored.empty()) return captured;
  if (captured.empty()) return stored;
  const int64_t s = static_cast<int64_t>(stored.size());
  const int64_t c = static_cast<int64_t>(captured.size());

  std::optional<int64_t> best;
  int64_t best_matches = 0;
  for (int64_t k = 1 - c; k <= s - 1; k++) {
    int64_t matches = 0;
    bool rejected = false;
    for (int64_t j = 0; j < c; j++) {
      int64_t pos = k + j;
      if (pos < 0 || pos >= s) continue;
      if (!same_turn(stored[pos], captured[j])) {
        rejected = true;
        break;
      }
      matches++;
    }
    if (rejected || matches == 0) continue;
    if (!best || matches > best_matches) {
      best = k;
      best_matches = matches;
    }
  }

  std::vector<Turn> merged;
  if (best) {
    const int64_t k = *best;
    for (int64_t pos = std::min<int64_t>(k, 0); pos < std::max(s, k + c); pos++) {
      bool in_s = pos >= 0 && pos < s;
      bool in_c = pos - k >= 0 && pos - k < c;
      if (in_s && in_c) {
        const Turn& st = stored[pos];
        const Turn& ct = captured[pos - k];
        merged.push_back(ct.body.size() > st.body.size() ? ct : st);
      } else if (in_s) {
        merged.push_back(stored[pos]);
      } else {
        merged.push_back(captured[pos - k]);
      }
    }
    return merged;
  }

  merged = stored;
  for (const Turn& ct : captured) {
    bool known = false;
    for (const Turn& st : stored) {
      if (same_turn(st, ct)) {
        known = true;
        break;
      }
    }
    if (!known) merged.push_back(ct);
  }
  return merged;
}

CaptureResult store_capture(Db& db, std::string_view session_id,
                            const std::vector<Turn>& captured, std::string_view fingerprint) {
  // Read and rewrite under one write lock, so two captures of the same page
  // cannot each merge against a state the other is replacing.
  WriteTxn txn(db);
  std::vector<Turn> stored = session_messages(db, session_id);
  const size_t s = stored.size();
  if (!txn.ok()) return {false, s};
  std::vector<Turn> merged = merge_turns(stored, captured);
  if (merged == stored) {
    bool ok = mark_seen(db, session_id, fingerprint) && txn.commit();
    return {ok, s};
  }
  if (!put_messages(db, session_id, merged, fingerprint) || !txn.commit()) return {false, s};
  return {true, merged.size()};
}

bool record_handover(Db& db, std::string_view session_id, int64_t made_at) {
  Stmt st = db.prepare("INSERT INTO handovers (session_id, made_at) VALUES (?1, ?2)");
  st.bind(1, session_id).bind(2, made_at);
  return st.run();
}

std::string transcript_fingerprint(std::string_view session_id, int64_t ended_at, uint64_t turns,
                                   std::string_view file_stamp) {
  std::string fp =
      std::string(session_id) + ":" + std::to_string(ended_at) + ":" + std::to_string(turns);
  if (!file_stamp.empty()) {
    fp += ":";
    fp += file_stamp;
  }
  return fp;
}

std::string export_fingerprint(int64_t ended_at, std::string_view title,
                               const std::vector<Turn>& turns) {
  // 64-bit FNV-1a over the title and each turn's role and text, every piece
  // preceded by its length so that no two different conversations feed it
  // the same bytes.
  uint64_t hash = 0xcbf29ce484222325ull;
  auto feed = [&](std::string_view piece) {
    std::string length = std::to_string(piece.size()) + ":";
    for (std::string_view part : {std::string_view(length), piece})
      for (char c : part) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
      }
  };
  feed(title);
  for (const Turn& t : turns) {
    feed(t.role);
    feed(t.body);
  }
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
  return "export:" + std::to_string(ended_at) + ":" + std::to_string(turns.size()) + ":" + digest;
}

std::string live_fingerprint(uint64_t page_text_bytes) {
  return "live:" + std::to_string(page_text_bytes);
}

std::string screen_fingerprint(uint64_t captured_bytes) {
  return "screen:" + std::to_string(captured_bytes);
}

bool is_page_fingerprint(std::string_view fingerprint) {
  return fingerprint.starts_with("live:") || fingerprint.starts_with("screen:");
}

}  // namespace vorn
