/*
 * Builds a conversation's turns stamp. Where the file has the extension tables, the span, the last
 * rewrite's removal and the row version come from one joined read of `turn_spans`; otherwise only
 * the span is read, and the other fields stay 0. A stamp comes back only when the span's rows
 * check out as exact.
 */
#include "index/turns_stamp.h"

#include "index/exact_spans.h"
#include "index/turn_spans.h"

namespace vorn {

std::optional<TurnsStamp> session_turns_stamp(Db& db, std::string_view session_id) {
  std::optional<Span> span;
  TurnsStamp stamp;
  if (db.has_extension) {
    // Span, rewrite and version read in one statement, so of one state of
    // the file.
    Stmt st = db.prepare(
        "SELECT t.first_row, t.last_row, t.turns, coalesce(r.removal, 0), "
        "coalesce(v.version, 0), coalesce(v.changed, 0) FROM turn_spans t "
        "LEFT JOIN rewritten_sessions r ON r.session_id = t.session_id "
        "LEFT JOIN turn_versions v ON v.session_id = t.session_id WHERE t.session_id = ?1");
    st.bind(1, session_id);
    if (!st.next()) return std::nullopt;
    span = Span{st.int64(0), st.int64(1), st.int64(2)};
    stamp.rewritten = st.int64(3);
    stamp.version = TurnVersion{st.int64(4), st.int64(5)};
  } else {
    span = read_span(db, session_id);
    if (!span) return std::nullopt;
  }
  stamp.first_row = span->first_row;
  stamp.last_row = span->last_row;
  stamp.turns = span->turns;
  // An empty span has no rows to check, so it stands as read.
  if (span->turns == 0) return stamp;
  if (!exact_ranges(db, session_id, *span)) return std::nullopt;
  return stamp;
}

}  // namespace vorn
