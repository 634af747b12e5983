// Usage counters, the sending half: the usage-limit monitor calls
// telemetry_flush at the end of each of its passes, on its own connection.
// While counting is on, the oldest queued rows (at most 50) go to the
// backend's "/rest/v1/counted" in one POST, with the install id and the
// application version; they are deleted, one by one by id, only once the
// backend accepted them (a status below 400), so a failed upload is tried
// again with the same rows on the next pass and rows counted meanwhile wait
// for a later batch. Nothing is sent with counting off, with an empty queue,
// or from a build without a backend. Never reports a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "commands/ports/command_context.h"
#include "index/usage_counts.h"

namespace vorn::commands {

inline constexpr int64_t kFlushBatchRows = 50;

// The batch text: compact JSON, keys of every object in alphabetical order.
std::string telemetry_batch(const std::vector<CountedRow>& rows, const std::string& install_id);

void telemetry_flush(Db& db, const CommandContext& context);

}  // namespace vorn::commands
