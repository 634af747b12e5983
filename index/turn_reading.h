// Reading a conversation's stored turns: all of them, one, those past a
// position, their rowids or texts. Each reads the rows its span places
// (turn_spans.h) and checks it found as many as the span says; otherwise it
// reads the conversation's rows out of the whole `messages` table, so a span
// another program left stale never hides a turn.
//
// Functions run on the caller's connection and never raise: reads give
// "absent" or an empty list on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "index/sessions.h"

namespace vorn {

// The turns in stored order; empty on failure.
std::vector<Turn> session_messages(Db& db, std::string_view session_id);

// Turn `ord` of the session, as session_messages(db, session_id)[ord] gives
// it, read alone when the session's span places it (its rows where the span
// says, as many as it says); otherwise read with the rest. None when there is
// no such turn or on failure.
std::optional<Turn> session_turn(Db& db, std::string_view session_id, int64_t ord);

// The session's turns from position `from` on, as session_messages gives them
// past that position, read alone when the span places them; none on failure.
std::optional<std::vector<Turn>> session_turns_from(Db& db, std::string_view session_id,
                                                    int64_t from);

// The rowids of the session's turns in `messages`, ascending; a turn's
// position in this list is its `ord`. Empty on failure.
std::vector<int64_t> session_rowids(Db& db, std::string_view session_id);

// The rowid ranges holding a conversation's turns, given its span (first and
// last rowid, turns): the span when contiguous, else its runs in
// `turn_runs` when they add up to it, else the span's whole range (in which
// other conversations' rows then lie).
std::vector<std::pair<int64_t, int64_t>> turn_row_ranges(Db& db, std::string_view session_id,
                                                         int64_t first_row, int64_t last_row,
                                                         int64_t turns);

// The body of the session's last turn with this role (highest rowid); none
// when it has none or on failure.
std::optional<std::string> last_turn_with_role(Db& db, std::string_view session_id,
                                               std::string_view role);

// One stored turn's text with its rowid in `messages`.
struct TurnText {
  int64_t rowid = 0;
  std::string body;
};

// The session's turn texts with their rowids, ascending (a turn's position in
// the list is its `ord`); none when the read failed, so a caller can tell a
// failure from a conversation without turns.
std::optional<std::vector<TurnText>> session_turn_texts(Db& db, std::string_view session_id);

}  // namespace vorn
