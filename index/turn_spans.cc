/*
 * Reads a conversation's span from `turn_spans` and turns it into the rowid ranges its turns
 * occupy. A non-contiguous span is split by its `turn_runs` rows, but only when they exactly cover
 * it; otherwise the whole span range is returned and readers filter by id. row_claims_turns tells
 * whether a conversation without a span still needs a full scan.
 */
#include "index/turn_spans.h"

namespace vorn {

const char* const kReadSpanSql =
    "SELECT first_row, last_row, turns FROM turn_spans WHERE session_id = ?1";

namespace {

// Drops the success flag, so a failed read and a missing span both give none.
std::optional<Span> read_span(Stmt& st, std::string_view session_id) {
  std::optional<Span> span;
  read_span(st, session_id, span);
  return span;
}

}  // namespace

bool read_span(Stmt& st, std::string_view session_id, std::optional<Span>& span) {
  st.bind(1, session_id);
  // Cleared first so a failed step leaves none rather than an earlier span.
  span.reset();
  int rc = st.step();
  if (rc == SQLITE_ROW) span = Span{st.int64(0), st.int64(1), st.int64(2)};
  // The reset lets a statement prepared once with kReadSpanSql be bound and run again for the next
  // conversation.
  st.reset();
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

std::optional<Span> read_span(Db& db, std::string_view session_id) {
  if (!db.has_turn_spans) return std::nullopt;
  Stmt st = db.prepare(kReadSpanSql);
  return read_span(st, session_id);
}

bool contiguous(const Span& span) {
  // For example, first 10, last 14, turns 5: 14 - 10 + 1 = 5, so the rows form one run.
  return span.turns <= 0 || span.last_row - span.first_row + 1 == span.turns;
}

Ranges turn_ranges(Db& db, std::string_view session_id, const Span& span) {
  if (span.turns <= 0) return {};
  // Without the extension the runs table is not read and the span's whole range is used.
  if (contiguous(span) || !db.has_extension) return {{span.first_row, span.last_row}};
  Stmt st = db.prepare(
      "SELECT first_row, last_row FROM turn_runs WHERE session_id = ?1 ORDER BY first_row");
  st.bind(1, session_id);
  Ranges runs;
  int64_t rows = 0;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    int64_t a = st.int64(0), b = st.int64(1);
    // Runs must be well formed, ascending and non-overlapping; any other shape falls back to the
    // whole range.
    if (b < a || (!runs.empty() && a <= runs.back().second)) return {{span.first_row, span.last_row}};
    runs.emplace_back(a, b);
    rows += b - a + 1;
  }
  // The runs must add up to the span's turn count and start and end exactly at its first and last
  // rowid.
  if (rc != SQLITE_DONE || runs.empty() || rows != span.turns ||
      runs.front().first != span.first_row || runs.back().second != span.last_row)
    return {{span.first_row, span.last_row}};
  return runs;
}

std::optional<bool> row_claims_turns_checked(Db& db, std::string_view session_id) {
  // The join with `seen` means a row counts as a claim only when it has turns > 0 and a
  // fingerprint.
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

}  // namespace vorn
