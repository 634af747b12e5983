// Laying a conversation read off a screen or a page onto what is already
// stored: a capture shows a window of the conversation (its first turns
// scrolled away, its last one still being written), so the captured turns are
// matched against the stored ones where they overlap and the rest kept.
//
// Runs on the caller's connection and never raises.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "index/sessions.h"

namespace vorn {

struct CaptureResult {
  bool ok = false;
  size_t turns = 0;  // stored afterwards (on failure: before)
};

// Merges captured turns into the stored ones (merge_turns) and writes the
// result with the fingerprint, reading and writing under one write lock.
CaptureResult store_capture(Db& db, std::string_view session_id,
                            const std::vector<Turn>& captured, std::string_view fingerprint);

// Whether a stored turn and a captured turn are the same turn: equal roles, and
// bodies equal after collapsing white space, or (both at least 24 bytes) one a
// prefix of the other.
bool same_turn(const Turn& stored, const Turn& captured);

// The merged list store_capture writes (exposed for tests).
std::vector<Turn> merge_turns(const std::vector<Turn>& stored, const std::vector<Turn>& captured);

}  // namespace vorn
