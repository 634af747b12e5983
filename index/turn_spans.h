// Where a conversation's turns lie in `messages`: its span in `turn_spans`
// (first and last rowid, turn count) and, when its rows are not one run of
// rowids, the runs in `turn_runs`. The readers and writers of turns
// (turn_reading.h, turn_writing.h, turns_stamp.h) build on these; a span is
// only a claim, which they check by counting what they read.
//
// Functions run on the caller's connection and never raise: a failed read
// gives "none" or the widest answer that is still correct.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct Span {
  int64_t first_row = 0;
  int64_t last_row = -1;
  int64_t turns = 0;
};

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// The statement read_span runs (?1 the conversation), for writers that
// prepare it once.
extern const char* const kReadSpanSql;

// The conversation's span (none when it has none); false when the read
// failed, which a rewrite must not take for "no turns to replace".
bool read_span(Stmt& st, std::string_view session_id, std::optional<Span>& span);

// The conversation's span; none when it has none, when the file keeps no
// spans, or when the read failed.
std::optional<Span> read_span(Db& db, std::string_view session_id);

// Whether the span's rows are one run of rowids (an empty span is).
bool contiguous(const Span& span);

// The rowid ranges holding a conversation's turns: its span when contiguous;
// else its runs when they add up to the span; else the span's whole range
// (every row in it is read and filtered by the id: slower, never wrong).
Ranges turn_ranges(Db& db, std::string_view session_id, const Span& span);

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
std::optional<bool> row_claims_turns_checked(Db& db, std::string_view session_id);
// The same, a failed read taken for "no claim".
bool row_claims_turns(Db& db, std::string_view session_id);

}  // namespace vorn
