// The embedding pass's "done" mark of a conversation: the state of its turns
// when every one of them had its vectors. It is `vectored`'s messages
// fingerprint (row count and largest rowid) and, where the index keeps the
// version of each conversation's rows (index/turn_versions.h), that version,
// in vectored_versions. The fingerprint alone stays the same for a
// conversation emptied and filled again with as many turns under its old
// rowids, or rewritten in place by another program; the version does not.
//
// Runs on the caller's connection and never raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct DoneMark {
  std::string fingerprint;  // "{rows}:{largest rowid}"
  int64_t version = 0;      // 0 where the index keeps none
  bool operator==(const DoneMark&) const = default;
};

// The fingerprint of `rows` rows whose largest rowid is `last_rowid`.
std::string turns_fingerprint(size_t rows, int64_t last_rowid);

// The version of the conversation's rows now: 0 where the index keeps none;
// none when it cannot be read. Read it before the turns it goes with, so a
// change between the two is seen as a change at the next comparison.
std::optional<int64_t> rows_version(Db& db, std::string_view session_id);

// The conversation's mark as it stands now, rows read again; none when they
// cannot be read.
std::optional<DoneMark> current_done_mark(Db& db, std::string_view session_id);

// Records the conversation as done at `mark`. False on failure.
bool write_done_mark(Db& db, std::string_view session_id, const DoneMark& mark);

// The conversations with turns whose mark is missing or not their current
// one (by their spans, or by grouping `messages` where the index has none),
// newest first.
std::optional<std::vector<std::string>> sessions_not_done(Db& db);

}  // namespace vorn
