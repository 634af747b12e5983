#include "index/turn_writing.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "base/text/utf8.h"
#include "index/fingerprints.h"
#include "index/turn_spans.h"
#include "index/turn_versions.h"

namespace vorn {

namespace {

constexpr const char* kInsertTurnSql =
    "INSERT INTO messages (session_id, role, body) VALUES (?1,?2,?3)";
constexpr const char* kWriteSpanSql =
    "INSERT INTO turn_spans (session_id, first_row, last_row, turns) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(session_id) DO UPDATE SET first_row = excluded.first_row, "
    "last_row = excluded.last_row, turns = excluded.turns";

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

// What a writer did to a conversation's rows, noted with its span
// (turn_versions.h): nothing, rows added above every other, or more.
struct TurnChange {
  bool wrote = false;
  bool only_grew = true;
};

namespace {

// Deletes the conversation's old turns (`old` is their span as read before the
// new ones went in), sparing the new turns `fresh` just written. With
// `first_write` the conversation had no row before its writer stored one, so
// its row cannot tell of turns written elsewhere: no span means no turns.
bool delete_old_turns(Db& db, std::string_view session_id, const std::optional<Span>& old,
                      const Span& fresh, bool first_write, int64_t& deleted) {
  if (old) {
    int64_t last = old->last_row;
    if (fresh.turns > 0) last = std::min(last, fresh.first_row - 1);
    Stmt del = db.prepare(
        "DELETE FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3");
    int64_t in_span = 0;
    for (auto [a, b] : turn_ranges(db, session_id, *old)) {
      b = std::min(b, last);
      if (b < a) continue;
      del.reset();
      del.bind(1, a).bind(2, b).bind(3, session_id);
      if (!del.run()) return false;
      in_span += db.changes();
    }
    deleted += in_span;
    if (db.has_extension) {
      Stmt runs = db.prepare("DELETE FROM turn_runs WHERE session_id = ?1");
      runs.bind(1, session_id);
      if (!runs.run()) return false;
    }
    // A count that disagrees means someone else touched these rows: fall
    // through to the full delete so nothing of the old conversation survives.
    if (in_span == old->turns) return true;
  } else if (db.has_turn_spans) {
    if (first_write) return true;
    std::optional<bool> claims = row_claims_turns_checked(db, session_id);
    if (!claims) return false;
    if (!*claims) return true;
  }
  Stmt del = db.prepare(
      "DELETE FROM messages WHERE session_id = ?1 AND rowid NOT BETWEEN ?2 AND ?3");
  del.bind(1, session_id).bind(2, fresh.first_row).bind(3, fresh.last_row);
  if (!del.run()) return false;
  deleted += db.changes();
  return true;
}

bool write_span(TurnStatements& sts, std::string_view session_id, const Span& span) {
  if (!sts.db.has_turn_spans) return true;
  Stmt& st = sts.ready(sts.write_span, kWriteSpanSql);
  st.bind(1, session_id).bind(2, span.first_row).bind(3, span.last_row).bind(4, span.turns);
  return st.run();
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
               std::optional<size_t> count);

  // Called once, before the first write; false stops the writing. A hook
  // that ends the read the turns were compared under and begins a write
  // transaction (so that no lock is held while they are compared) is
  // followed by a look at the conversation's span: when another writer
  // changed the stored turns in between, nothing is written.
  void before_first_write(std::function<bool()> hook) { hook_ = std::move(hook); }
  bool will_write();

  // will_write() for rows of `messages`, which go in and out without the row
  // triggers (they would make the full-text table write out what it holds at
  // every row); the change is noted with the span.
  bool will_write_rows();

  // What was done to the conversation's rows, once finish() succeeded.
  TurnChange change() const { return change_; }

  // A turn whose body is empty or only white space is passed over.
  bool add(const Turn& t);

  // The span of the conversation's turns as they now stand; none on failure.
  std::optional<Span> finish();

 private:
  enum class Mode { INSERT, COMPARE, APPEND };

  std::optional<Span> finish_writing();

  bool fail() {
    failed_ = true;
    quiet_.reset();
    return false;
  }

  // The next stored turn in order (none past the last); false when the read
  // failed or found more rows than the span says, either of which takes the
  // stored turns for something else than what was written.
  bool next_stored(std::optional<Turn>& row);

  bool start_appending();

  // Copies the turns matched so far as new rows, a few at a time, and goes
  // on writing every turn anew.
  bool start_inserting();

  bool insert(const Turn& t);

  std::optional<Span> finish_appending();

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
  std::optional<TurnTriggersOff> quiet_;
  TurnChange change_;
};

TurnReplacer::TurnReplacer(TurnStatements& sts, std::string_view session_id, bool first_write,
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

bool TurnReplacer::will_write() {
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

bool TurnReplacer::will_write_rows() {
  if (!will_write()) return false;
  if (!change_.wrote) quiet_.emplace(db_);
  change_.wrote = true;
  return true;
}

bool TurnReplacer::add(const Turn& t) {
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

std::optional<Span> TurnReplacer::finish() {
  std::optional<Span> span = finish_writing();
  quiet_.reset();
  return span;
}

std::optional<Span> TurnReplacer::finish_writing() {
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
  int64_t deleted = 0;
  if (!will_write_rows() || !delete_old_turns(db_, id_, old_, span_, first_write_, deleted))
    return std::nullopt;
  if (deleted > 0) change_.only_grew = false;
  return span_;
}

bool TurnReplacer::next_stored(std::optional<Turn>& row) {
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

bool TurnReplacer::start_appending() {
  cursor_ = Stmt();
  mode_ = Mode::APPEND;
  span_ = *old_;
  runs_ = old_ranges_;
  return true;
}

bool TurnReplacer::start_inserting() {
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

bool TurnReplacer::insert(const Turn& t) {
  if (!will_write_rows()) return false;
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

std::optional<Span> TurnReplacer::finish_appending() {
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

namespace {

std::optional<Span> replace_turns(TurnStatements& sts, std::string_view session_id,
                                  const std::vector<Turn>& turns, bool first_write,
                                  TurnChange& change) {
  size_t with_text = 0;
  for (const Turn& t : turns)
    if (!trim_unicode(t.body).empty()) with_text++;
  TurnReplacer replacer(sts, session_id, first_write, with_text);
  for (const Turn& t : turns)
    if (!replacer.add(t)) return std::nullopt;
  std::optional<Span> span = replacer.finish();
  change = replacer.change();
  return span;
}

// The span, fingerprint and change that go with the turns replace_turns
// wrote.
bool record_turns(TurnStatements& sts, std::string_view session_id, const Span& span,
                  std::string_view fingerprint, const TurnChange& change) {
  return write_span(sts, session_id, span) &&
         run_mark_seen(sts.ready(sts.mark_seen, kMarkSeenSql), session_id, fingerprint) &&
         (!change.wrote || note_turns_changed(sts.db, session_id, change.only_grew));
}

bool write_messages(TurnStatements& sts, std::string_view session_id,
                    const std::vector<Turn>& turns, std::string_view fingerprint,
                    bool first_write, bool guarded = true) {
  std::optional<WriteTxn> txn;
  if (guarded) {
    txn.emplace(sts.db);
    if (!txn->ok()) return false;
  }
  TurnChange change;
  std::optional<Span> span = replace_turns(sts, session_id, turns, first_write, change);
  if (!span || !record_turns(sts, session_id, *span, fingerprint, change)) return false;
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
  TurnChange change;
};

FirstTurnsWriter::FirstTurnsWriter(Db& db) : statements_(std::make_unique<TurnStatements>(db)) {}

FirstTurnsWriter::~FirstTurnsWriter() = default;

bool FirstTurnsWriter::add(std::string_view session_id, const std::vector<Turn>& turns,
                           std::string_view fingerprint) {
  std::optional<Span> span;
  TurnChange change;
  if (statements_->db.in_transaction())
    span = replace_turns(*statements_, session_id, turns, true, change);
  if (!span) {
    written_.clear();  // the caller rolls back the turns added so far
    return false;
  }
  written_.push_back(Written{std::string(session_id), *span, std::string(fingerprint), change});
  return true;
}

bool FirstTurnsWriter::finish() {
  bool ok = true;
  for (const Written& w : written_) {
    if (!record_turns(*statements_, w.session_id, w.span, w.fingerprint, w.change)) {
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
            !record_turns(*statements_, session_id_, *span, fingerprint, replacer_->change());
  return !failed_;
}

}  // namespace vorn
