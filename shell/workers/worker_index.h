// What the two long-lived workers share: their own connection to the index,
// opened when a worker starts and kept for its life, and how they wait
// between passes.
//
// A file that is locked or missing at login must not switch a worker off
// until the next launch: a failed open is tried again after a pause that
// starts at 5 s and doubles up to 5 minutes, until it opens or the worker is
// asked to stop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/sqlite/sqlite_db.h"
#include "commands/ports/index_opener.h"

namespace vorn::shell {

// Sleeps for the given milliseconds; false when the worker was asked to stop
// meanwhile (it then returns at once).
using WorkerPause = std::function<bool(int64_t ms)>;

inline constexpr int64_t kIndexRetryFirstMs = 5000;
inline constexpr int64_t kIndexRetryLongestMs = 300000;

// The connection; none only when the worker was asked to stop first.
std::optional<Db> open_worker_index(commands::IndexOpener& index, const WorkerPause& pause);

}  // namespace vorn::shell
