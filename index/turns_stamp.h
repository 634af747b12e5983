// A conversation's turns stamp: what its turns are while nobody rewrites
// them. Whoever keeps something derived from a conversation's turns (the
// search snapshot, the record of its credentials) keeps the stamp with it and
// compares: equal, it still holds; grown, only the new turns need a look.
//
// Runs on the caller's connection and never raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/sqlite/sqlite_db.h"
#include "index/turn_versions.h"

namespace vorn {

// What a conversation's turns are while nobody rewrites them: its span (first
// and last rowid, turn count), whose rows are all stored where it says; a
// rewrite, a turn appended or one taken away changes it. A conversation that
// only grew keeps its first rowid and gains turns and a higher last rowid.
// The span alone does not tell a conversation emptied and filled again with
// as many turns, when its rows were the newest: SQLite gives the new ones the
// rowids the old ones had. Where the file records rewrites
// (rewritten_sessions), the stamp holds the last one's removal too, and where
// it keeps the version of each conversation's rows (turn_versions.h), that
// version: then any change of a row, by any program, changes the stamp.
// None when the session has no span (its turns may be anywhere), when its
// rows are not where it says, or on failure.
struct TurnsStamp {
  int64_t first_row = 0;
  int64_t last_row = 0;
  int64_t turns = 0;
  int64_t rewritten = 0;  // the removal of its last rewrite; 0 for none recorded
  TurnVersion version;    // all 0 where the file keeps none
  bool operator==(const TurnsStamp&) const = default;
  // Whether `later` is this conversation having only grown.
  bool grew_into(const TurnsStamp& later) const {
    return turns > 0 && later.first_row == first_row && later.turns > turns &&
           later.last_row > last_row && later.rewritten == rewritten &&
           later.version.changed == version.changed;
  }
};
std::optional<TurnsStamp> session_turns_stamp(Db& db, std::string_view session_id);

}  // namespace vorn
