// Whether a conversation's span places each of its turns exactly: its ranges
// (the span when contiguous, else runs that add up to it) hold as many stored
// rows as the span says turns. Readers take one turn, or the turns past a
// position, by their place in the ranges only then.
//
// What it finds is kept with the connection while the file stays as this
// connection saw it (inside a transaction: no commit since by any connection,
// no change by this one). Runs on the caller's connection and never raises;
// belongs to the connection's thread.
#pragma once

#include <optional>
#include <string_view>

#include "base/sqlite/sqlite_db.h"
#include "index/turn_spans.h"

namespace vorn {

// The ranges of a span when they place each of its turns exactly (contiguous,
// or runs that add up to it) and every rowid in them is a stored row; none
// otherwise.
std::optional<Ranges> exact_ranges(Db& db, std::string_view session_id, const Span& span);

}  // namespace vorn
