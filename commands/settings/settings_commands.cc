#include "commands/settings/settings_commands.h"

#include <limits>

#include "base/text/decimal.h"
#include "capture/screen/screen_capture.h"
#include "index/settings.h"
#include "index/sources.h"

namespace vorn::commands {

namespace {

// How many days a report of a changed page stays listed after its own day.
constexpr uint64_t kStaleDays = 3;

// `secondsAgo` is the clock minus the stored time, negative when the stored
// time lies ahead. A stored time near the ends of the 64-bit range would
// overflow the subtraction; the difference is held at the range's end.
int64_t seconds_since(int64_t now, int64_t then) {
  int64_t diff;
  if (!__builtin_sub_overflow(now, then, &diff)) return diff;
  return then < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

BodyResult extension_status(const CommandArgs&, const CommandContext& ctx) {
  ordered_json not_heard = {{"connected", false}, {"secondsAgo", nullptr}};
  std::optional<Db> db = ctx.index->open();
  if (!db) return not_heard;
  std::optional<std::string> seen = settings_get(*db, "extension_seen");
  if (!seen) return not_heard;
  std::optional<int64_t> then = parse_decimal_i64(*seen);
  if (!then) return not_heard;
  return ordered_json{{"connected", true},
                      {"secondsAgo", seconds_since(ctx.clock->now_secs(), *then)}};
}

BodyResult stale_sources(const CommandArgs&, const CommandContext& ctx) {
  ordered_json ids = ordered_json::array();
  std::optional<Db> db = ctx.index->open();
  if (!db) return ids;
  uint64_t today = static_cast<uint64_t>(ctx.clock->now_secs()) / 86400;
  uint64_t cutoff = today >= kStaleDays ? today - kStaleDays : 0;
  // The browser assistants, in their table's order; rows for other ids are never listed.
  for (std::string_view id : kBrowserSources) {
    std::optional<std::string> day = settings_get(*db, "stale:" + std::string(id));
    if (!day) continue;
    std::optional<uint64_t> reported = parse_decimal_u64(*day);
    if (reported && *reported >= cutoff) ids.push_back(id);
  }
  return ids;
}

BodyResult reads_browsers(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  return db && reads_browsers_enabled(*db);
}

BodyResult set_reads_browsers(const CommandArgs& args, const CommandContext& ctx) {
  // A failed write is not reported: the answer is null either way.
  if (std::optional<Db> db = ctx.index->open())
    settings_set(*db, "reads_browsers", args.boolean("on") ? "1" : "0");
  return nullptr;
}

BodyResult brief_status(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  return !db || brief_enabled(*db);
}

BodyResult set_brief(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  return db && settings_set(*db, "ambient_brief", args.boolean("on") ? "1" : "0");
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add("extension_status", extension_status);
  table.add("stale_sources", stale_sources);
  table.add("reads_browsers", reads_browsers);
  table.add("set_reads_browsers", set_reads_browsers);
  table.add("brief_status", brief_status);
  table.add("set_brief", set_brief);
}

}  // namespace vorn::commands
