// Anonymous usage counters: one `counted` row per event, written only after
// the person switched counting on (the setting telemetry.enabled is exactly
// "yes"); until then nothing is recorded. Uploading the rows belongs to the
// application. Never raises; a failed read or insert is ignored.
// A connection belongs to one thread; the function itself keeps no state.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/sqlite_db.h"

namespace vorn {

// Records the event (name, detail, count) at now_ms() when counting is on.
void count_event(Db& db, std::string_view name, std::string_view detail = {},
                 int64_t count = 0);

}  // namespace vorn
