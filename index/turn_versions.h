// The version of a conversation's rows: what every change of them leaves
// behind, whichever program makes it. Triggers of the index (index_db.cc)
// raise one counter at every row `messages` stores, drops or rewrites and
// give the conversation its value, so a version once read never comes back,
// not even for a conversation emptied and filled again with as many turns
// under its old rowids. Whatever is derived from a conversation's turns (the
// record of its credentials, the vectors' "done" mark) is kept with the
// version it was made at and holds while that version is the conversation's.
//
// Runs on the caller's connection and never raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct TurnVersion {
  // The counter at the conversation's latest change; 0 when none was seen
  // since the triggers exist.
  int64_t version = 0;
  // The counter at its latest change other than a row added above every
  // other row of `messages` (a row dropped or rewritten, or stored under a
  // lower rowid): while it stays, the conversation has only grown.
  int64_t changed = 0;
  bool operator==(const TurnVersion&) const = default;
};

// None when the file has no such triggers (another program's file) or the
// read fails.
std::optional<TurnVersion> turn_version(Db& db, std::string_view session_id);

// This program's writers store a conversation's rows with those triggers off
// (TurnTriggersOff) and note the change themselves, once per conversation,
// in the same transaction: `only_grew` when rows were only added above every
// other row. False on failure. Nothing is noted in a file without the
// triggers.
bool note_turns_changed(Db& db, std::string_view session_id, bool only_grew);

// Every trigger of the connection off for as long as it lives, and back as
// it was after. A trigger on `messages`' rows makes the full-text table
// write out the terms it holds at every row (each row's statement opens a
// savepoint), so a batch of conversations would be stored as a segment per
// row; this program's writers store rows without them and note what they
// changed. Since the other tables' triggers are off too, nothing but
// `messages` rows may be written meanwhile. Turning them off or on makes the
// connection's statements be prepared again at their next run. Nothing
// changes on a file without the row triggers.
class TurnTriggersOff {
 public:
  explicit TurnTriggersOff(Db& db);
  ~TurnTriggersOff();
  TurnTriggersOff(const TurnTriggersOff&) = delete;
  TurnTriggersOff& operator=(const TurnTriggersOff&) = delete;

 private:
  Db& db_;
  bool turned_off_ = false;
};

}  // namespace vorn
