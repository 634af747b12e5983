/*
 * Reads an index's conversations and message rows into a snapshot's parts, either whole or only
 * the rows above the rowid marks kept in Marks. read_session_rows and read_spans fill
 * SnapshotSessions. A span whose rows are not contiguous holds a placeholder until read_runs
 * fetches its runs from turn_runs and check_runs accepts them. read_rows collects each message's
 * rowid and token count from the FTS5 size records. place_rows then assigns every row to a
 * conversation, but only once no span still awaits its runs. The conversations must therefore be
 * read before rows are placed, and every reader advances the marks it is given.
 */
#include "recall/search/snapshot/snapshot_reading.h"

#include <algorithm>
#include <utility>

namespace vorn {

namespace {

// The sum of the varints of an FTS5 size record (SQLite's big-endian varint),
// or with `first_only` the first of them.
std::optional<int64_t> record_varints(std::string_view blob, bool first_only) {
  int64_t sum = 0;
  size_t i = 0;
  while (i < blob.size()) {
    uint64_t v = 0;
    for (int k = 0;; k++) {
      // A varint cut short by the blob's end makes the whole record malformed.
      if (i >= blob.size()) return std::nullopt;
      uint8_t c = static_cast<uint8_t>(blob[i++]);
      // The ninth byte gives all eight bits, so a varint never runs past nine bytes; for example,
      // bytes 0x81 0x00 give (1<<7)|0 = 128.
      if (k == 8) {
        v = (v << 8) | c;
        break;
      }
      v = (v << 7) | (c & 0x7f);
      if (!(c & 0x80)) break;
    }
    if (first_only) return static_cast<int64_t>(v);
    // Each column's count is cut to 32 bits before it is added; bytes 0x03 0x05 sum to 8.
    sum += static_cast<int64_t>(static_cast<uint32_t>(v));
  }
  // An empty blob has no first varint.
  if (first_only) return std::nullopt;
  return sum;
}

}  // namespace

std::optional<int32_t> record_tokens(std::string_view blob) {
  std::optional<int64_t> n = record_varints(blob, false);
  // A sum beyond INT32_MAX is refused rather than wrapped.
  if (!n || *n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*n);
}

std::optional<int64_t> message_row_count(Db& db) {
  Stmt st = db.prepare("SELECT block FROM messages_data WHERE id = 1");
  // No averages row, or a value that is not a blob, leaves the count unknown.
  if (!st.next() || st.column_type(0) != SQLITE_BLOB) return std::nullopt;
  return record_varints(st.blob_view(0), true);
}

namespace {

void set_span(SnapshotSessions& s, uint32_t i, int64_t first, int64_t last, int64_t turns) {
  // A span whose rows are not contiguous is unusable (turns -1) until its
  // runs are read and add up to it (check_runs).
  bool contiguous = turns <= 0 || last - first + 1 == turns;
  s.first_row[i] = first;
  s.last_row[i] = last;
  // A negative turn count is stored as 0, which place_rows passes over.
  s.turns[i] = contiguous ? std::max<int64_t>(turns, 0) : -1;
  s.runs[i].clear();
  if (!contiguous) s.runs[i].emplace_back(first, -turns);  // the span, until runs are read
  s.has_span[i] = 1;
}

// Runs read for conversation i replace what set_span left; the span becomes
// usable when they add up to it.
void check_runs(SnapshotSessions& s, uint32_t i, SnapshotSessions::Runs runs) {
  if (s.runs[i].size() != 1 || s.runs[i][0].second >= 0) return;  // no span awaiting runs
  int64_t turns = -s.runs[i][0].second;
  int64_t rows = 0;
  // Accepted runs must start at the span's first row and end at its last; for example, span 10..20
  // with 6 turns and runs (10,12),(18,20) adds up to 3+3 = 6.
  bool ok = !runs.empty() && runs.front().first == s.first_row[i] &&
            runs.back().second == s.last_row[i];
  for (size_t k = 0; ok && k < runs.size(); k++) {
    // Each run must not be reversed, and must start after the previous run ends.
    ok = runs[k].second >= runs[k].first && (k == 0 || runs[k].first > runs[k - 1].second);
    rows += runs[k].second - runs[k].first + 1;
  }
  // On a mismatch the placeholder stays and turns stays -1, so place_rows refuses the spans.
  if (!ok || rows != turns) return;
  s.runs[i] = std::move(runs);
  s.turns[i] = turns;
}

// Reads the runs of the conversations whose spans await them (all of them,
// or only `only`).
bool read_runs(Db& db, SnapshotSessions& s, const std::vector<uint32_t>* only) {
  auto awaiting = [&](uint32_t i) { return s.runs[i].size() == 1 && s.runs[i][0].second < 0; };
  // Without the extension no runs are read, and awaiting spans stay unusable.
  if (!db.has_extension) return true;
  if (only) {
    Stmt st = db.prepare(
        "SELECT first_row, last_row FROM turn_runs WHERE session_id = ?1 ORDER BY first_row");
    for (uint32_t i : *only) {
      if (!awaiting(i)) continue;
      st.reset();
      st.bind(1, s.ids[i]);
      SnapshotSessions::Runs runs;
      int rc;
      while ((rc = st.step()) == SQLITE_ROW) runs.emplace_back(st.int64(0), st.int64(1));
      if (rc != SQLITE_DONE) return false;
      check_runs(s, i, std::move(runs));
    }
    return true;
  }
  // The whole table is ordered by conversation, so each conversation's runs arrive together and
  // are checked at the next change of id.
  Stmt st = db.prepare(
      "SELECT session_id, first_row, last_row FROM turn_runs ORDER BY session_id, first_row");
  int rc;
  std::optional<uint32_t> current;
  SnapshotSessions::Runs runs;
  auto flush = [&] {
    if (current && awaiting(*current)) check_runs(s, *current, std::move(runs));
    runs.clear();
  };
  while ((rc = st.step()) == SQLITE_ROW) {
    // Rows with a non-text session id are skipped.
    if (st.column_type(0) != SQLITE_TEXT) continue;
    // An id not in the list gives no index; its runs collect under nullopt and flush drops them.
    std::optional<uint32_t> i = s.find(st.text_view(0));
    if (i != current) {
      flush();
      current = i;
    }
    runs.emplace_back(st.int64(1), st.int64(2));
  }
  // The last conversation's runs are checked here, since no change of id follows them.
  flush();
  return rc == SQLITE_DONE;
}

}  // namespace

bool read_session_rows(Db& db, SnapshotSessions& s, Marks& marks) {
  Stmt st = db.prepare(
      "SELECT rowid, session_id, project_path FROM sessions WHERE rowid > ?1 ORDER BY rowid");
  st.bind(1, marks.session_rowid);
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    // The mark advances even for skipped rows, so they are not read again.
    marks.session_rowid = std::max(marks.session_rowid, st.int64(0));
    if (st.column_type(1) != SQLITE_TEXT) continue;
    // A row written over above the mark finds its existing entry and replaces its path.
    uint32_t i = s.find_or_add(st.text_view(1));
    bool text = st.column_type(2) == SQLITE_TEXT;
    s.has_row[i] = 1;
    s.path_is_text[i] = text;
    s.project_path[i] = text ? st.text(2) : std::string();
  }
  return rc == SQLITE_DONE;
}

bool reread_session_rows(Db& db, SnapshotSessions& s, Marks& marks,
                         const std::vector<uint32_t>& changed) {
  Stmt st = db.prepare("SELECT project_path FROM sessions WHERE session_id = ?1");
  for (uint32_t i : changed) {
    st.reset();
    st.bind(1, s.ids[i]);
    int rc = st.step();
    // A step error fails the reread; SQLITE_DONE means the row was deleted.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    bool found = rc == SQLITE_ROW;
    bool text = found && st.column_type(0) == SQLITE_TEXT;
    s.has_row[i] = found;
    s.path_is_text[i] = text;
    s.project_path[i] = text ? st.text(0) : std::string();
  }
  int64_t held = 0;
  for (uint8_t h : s.has_row) held += h;
  Stmt count = db.prepare("SELECT count(*) FROM sessions");
  if (!count.next()) return false;
  // Equal counts mean no rowid was used again below the mark.
  if (count.int64(0) == held) return true;
  // Otherwise every conversation's row is forgotten and the table is read again from rowid 0.
  for (size_t i = 0; i < s.ids.size(); i++) {
    s.has_row[i] = 0;
    s.path_is_text[i] = 0;
    s.project_path[i].clear();
  }
  marks.session_rowid = 0;
  return read_session_rows(db, s, marks);
}

bool read_spans(Db& db, SnapshotSessions& s, Marks& marks, bool fresh,
                std::vector<SpanChange>* changes) {
  // An index without turn_spans leaves every conversation spanless and counts as success.
  if (!db.has_turn_spans) return true;
  // No rowid filter: a span that grew is rewritten in place, so its rowid says nothing.
  Stmt st = db.prepare("SELECT rowid, session_id, first_row, last_row, turns FROM turn_spans");
  int rc;
  std::vector<uint32_t> grown;
  while ((rc = st.step()) == SQLITE_ROW) {
    marks.span_rowid = std::max(marks.span_rowid, st.int64(0));
    if (st.column_type(1) != SQLITE_TEXT) continue;
    uint32_t i = s.find_or_add(st.text_view(1));
    int64_t first = st.int64(2), last = st.int64(3), turns = st.int64(4);
    // INT64_MIN as `after` means every row of the span is new.
    SpanChange change{i, INT64_MIN};
    if (s.has_span[i] && !fresh) {
      bool usable = s.turns[i] >= 0;
      // The known turn count comes from turns, or from the negated placeholder while runs are
      // awaited.
      int64_t had = usable ? s.turns[i] : -s.runs[i][0].second;
      if (first == s.first_row[i] && last == s.last_row[i] && turns == had) continue;
      // Only growth is accepted; for example, span 10..14 with 5 turns may become 10..17 with 8,
      // making rows 15..17 new, but a moved first row or fewer turns fails.
      if (had > 0 && (first != s.first_row[i] || turns < had || last < s.last_row[i]))
        return false;
      // A conversation that had no turns keeps `after` at INT64_MIN, so all its rows count as new.
      if (had > 0) change.after = s.last_row[i];
    }
    set_span(s, i, first, last, turns);
    grown.push_back(i);
    if (changes) changes->push_back(change);
  }
  if (rc != SQLITE_DONE) return false;
  // Made fresh, runs are read for every conversation; brought up to date, only for the spans just
  // set.
  return read_runs(db, s, fresh ? nullptr : &grown);
}

// has_span is cleared, so the next read_spans treats the conversation as new.
void forget_span(SnapshotSessions& s, uint32_t i) {
  s.first_row[i] = 0;
  s.last_row[i] = 0;
  s.turns[i] = 0;
  s.has_span[i] = 0;
  s.runs[i].clear();
}

std::shared_ptr<SnapshotSessions> build_sessions(Db& db, Marks& marks) {
  auto out = std::make_shared<SnapshotSessions>();
  // Rows come before spans; a failure in either discards the whole list.
  if (!read_session_rows(db, *out, marks) || !read_spans(db, *out, marks, true))
    return nullptr;
  return out;
}

bool place_rows(SnapshotRows& rows, size_t from, const SnapshotSessions& sessions,
                int64_t first_new) {
  struct Piece {
    int64_t first, last;
    uint32_t session;
  };
  std::vector<Piece> pieces;
  int64_t total = 0;
  // Each piece is clipped at first_new; for example, run 10..20 with first_new 15 gives the piece
  // 15..20.
  auto add = [&](int64_t a, int64_t b, uint32_t i) {
    a = std::max(a, first_new);
    if (b < a) return;
    pieces.push_back({a, b, i});
    total += b - a + 1;
  };
  for (size_t i = 0; i < sessions.ids.size(); i++) {
    // A span still awaiting its runs makes placement impossible.
    if (sessions.turns[i] < 0) return false;
    if (sessions.turns[i] == 0) continue;
    // A contiguous span has no runs, so its piece runs from first_row for `turns` rows.
    if (sessions.runs[i].empty())
      add(sessions.first_row[i], sessions.first_row[i] + sessions.turns[i] - 1,
          static_cast<uint32_t>(i));
    for (const auto& [a, b] : sessions.runs[i]) add(a, b, static_cast<uint32_t>(i));
  }
  // The pieces must hold exactly as many rows as were added from `from` on.
  if (total != static_cast<int64_t>(rows.rowids.size() - from)) return false;
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.first < b.first; });
  // Overlapping pieces would put one row in two conversations.
  for (size_t k = 1; k < pieces.size(); k++)
    if (pieces[k].first <= pieces[k - 1].last) return false;
  // Entries below `from` keep the conversations placed earlier.
  rows.session.resize(rows.rowids.size());
  size_t k = 0;
  for (size_t i = from; i < rows.rowids.size(); i++) {
    int64_t r = rows.rowids[i];
    while (k < pieces.size() && pieces[k].last < r) k++;
    // A rowid in a gap between pieces means the spans do not cover the rows.
    if (k == pieces.size() || pieces[k].first > r) return false;
    rows.session[i] = pieces[k].session;
  }
  return true;
}

bool read_message_rows(Db& db, SnapshotRows& out, Marks& marks) {
  Stmt st = db.prepare("SELECT id, sz FROM messages_docsize WHERE id > ?1 ORDER BY id");
  st.bind(1, marks.message_rowid);
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    std::optional<int32_t> n;
    // A non-blob or malformed size record gives -1 tokens.
    if (st.column_type(1) == SQLITE_BLOB) n = record_tokens(st.blob_view(1));
    out.rowids.push_back(st.int64(0));
    out.tokens.push_back(n ? *n : -1);
    marks.message_rowid = std::max(marks.message_rowid, st.int64(0));
  }
  return rc == SQLITE_DONE;
}

std::shared_ptr<SnapshotRows> read_rows(Db& db, Marks& marks) {
  auto out = std::make_shared<SnapshotRows>();
  // Room for as many rows as the full-text index counts (no more than its
  // rowids span), taken at once: grown step by step, a million rows would be
  // copied over and over and held twice at each step.
  std::optional<int64_t> n = message_row_count(db);
  Stmt span = db.prepare("SELECT max(id) - min(id) + 1 FROM messages_docsize");
  if (n && span.next() && !span.is_null(0)) {
    // Example: 1000 rows with ids 1..5000 reserve 1000 entries; a stale count is capped by the id
    // span.
    int64_t room = std::min(*n, span.int64(0));
    if (room > 0) {
      out->rowids.reserve(static_cast<size_t>(room));
      out->tokens.reserve(static_cast<size_t>(room));
    }
  }
  // Reading starts from rowid 0, so the whole table is read.
  marks.message_rowid = 0;
  if (!read_message_rows(db, *out, marks)) return nullptr;
  // message_rows records how many rows the snapshot holds.
  marks.message_rows = static_cast<int64_t>(out->rowids.size());
  return out;
}

void place_read_rows(Db& db, SnapshotRows& rows, const SnapshotSessions& sessions) {
  // The spans are trusted when, taken together, they are exactly the stored
  // rows: contiguous, disjoint, as many as there are rows, and every row in
  // one. Any program writing turns without keeping the spans breaks that.
  rows.spans_trusted = db.has_turn_spans && place_rows(rows, 0, sessions, INT64_MIN);
  // With untrusted spans no row claims a conversation.
  if (!rows.spans_trusted) rows.session.clear();
}

std::shared_ptr<SnapshotRows> build_rows(Db& db, const SnapshotSessions& sessions, Marks& marks) {
  std::shared_ptr<SnapshotRows> out = read_rows(db, marks);
  // A failed read passes null through without placing anything.
  if (out) place_read_rows(db, *out, sessions);
  return out;
}

}  // namespace vorn
