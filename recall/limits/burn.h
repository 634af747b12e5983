// Usage-limit analysis: coding agents stop at their plan's usage limit and
// leave a recognisable notice as their last message. From the index alone this
// tells whether a session ended on such a stop (a "wall"), finds the newest
// wall not reported yet (for the relay), and sums walls per assistant (the
// burn meter). Only assistants with known notice texts take part.
//
// Callers pass their own connection. Database errors are never reported: a
// failing query makes its source contribute nothing. Thread-safe as far as
// the connection is (one thread per connection).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_util.h"
#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct LimitMarker {
  std::string_view source;
  // Lower case; found in the lower-cased message. A "*" stands for one word
  // or none (a run of characters other than white space).
  std::string_view marker;
};

// Current Claude Code versions end a stopped session with "You've hit your
// session limit · resets …", "You've hit your weekly limit · resets …" or
// "You've hit your limit · resets …", which neither older notice matches: the
// word before "limit" names the plan's window and changes between versions.
inline constexpr std::array<LimitMarker, 4> limit_markers = {{
    {"claude-code", "from=cc_cli_limit"},
    {"claude-code", "you've hit your monthly spend limit"},
    {"claude-code", "you've hit your session limit"},
    {"claude-code", "you've hit your * limit"},
}};

// The marker (with its "*", if any) occurs in the lower-cased text.
bool marker_found(std::string_view lower, std::string_view marker);

struct BurnReading {
  std::string label;  // source_label, or the source id when it has none
  uint32_t walls = 0;
  uint32_t median_minutes = 0;  // lower median of the walled sessions' active minutes
};

struct WallSession {
  std::string session_id;
  std::string source;
  std::string title;
  std::string project_path;
};

// The settings key holding the session id of the newest wall already reported.
inline constexpr std::string_view kWallSeenKey = "wall_seen";

// The body of the session's last "Assistant" turn.
std::optional<std::string> last_assistant_message(Db& db, std::string_view session_id);

// Some marker of exactly this source occurs in the lower-cased body, where a
// ’ counts as ' .
bool is_limit_notice(std::string_view source, std::string_view body);

// The session's last Assistant message is a limit notice of its source.
bool hit_usage_limit(Db& db, std::string_view session_id, std::string_view source);

// One reading per source (in the given order) with at least one wall among
// its sessions that ended at or after `since_ms`.
std::vector<BurnReading> burn_readings(Db& db, const std::vector<std::string>& sources,
                                       int64_t since_ms);

// The newest wall among each marked source's six newest sessions that is newer
// than the one recorded in `wall_seen`; records it there. So each wall is
// reported once, and a wall older than the six newest sessions never is.
std::optional<WallSession> newest_wall_session(Db& db);

// [{"label":…, "walls":…, "medianMinutes":…}, …]
ordered_json burn_readings_json(const std::vector<BurnReading>& readings);

}  // namespace vorn
