// `recent_handovers` and `burn_meter`: what has already happened, for the
// Home window's Handovers view and overview.
#include <algorithm>
#include <string>
#include <vector>

#include "commands/router/index_reading.h"
#include "commands/work/work_commands.h"
#include "index/project_queries.h"
#include "recall/limits/burn.h"

namespace vorn::commands {

namespace {

constexpr int64_t kHistoryLength = 50;
// The burn meter looks at the sessions of the last seven days.
constexpr int64_t kBurnWindowMs = 604'800'000;

BodyResult recent_handovers(const CommandArgs&, const CommandContext& ctx) {
  ordered_json out = ordered_json::array();
  std::optional<Db> db = ctx.index->open();
  if (!db) return out;
  FailureWatch watch;
  for (const HandoverRow& h : vorn::recent_handovers(*db, kHistoryLength))
    out.push_back(ordered_json{{"sessionId", h.session_id},
                               {"madeAt", h.made_at},
                               {"title", h.title},
                               {"source", h.source},
                               {"project", h.project}});
  return index_read_answer(watch, std::move(out));
}

BodyResult burn_meter(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return ordered_json::array();
  FailureWatch watch;
  // The sources that have markers, in the table's order, each once.
  std::vector<std::string> sources;
  for (const LimitMarker& m : limit_markers)
    if (std::find(sources.begin(), sources.end(), m.source) == sources.end())
      sources.emplace_back(m.source);
  int64_t cutoff = ctx.clock->now_ms() - kBurnWindowMs;
  std::vector<BurnReading> readings = burn_readings(*db, sources, cutoff);
  std::stable_sort(readings.begin(), readings.end(), [](const BurnReading& a, const BurnReading& b) {
    if (a.walls != b.walls) return a.walls > b.walls;
    return a.label < b.label;
  });
  return index_read_answer(watch, burn_readings_json(readings));
}

}  // namespace

void register_history_commands(CommandTable& table) {
  table.add("recent_handovers", recent_handovers);
  table.add("burn_meter", burn_meter);
}

}  // namespace vorn::commands
