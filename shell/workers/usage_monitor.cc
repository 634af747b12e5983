#include "shell/workers/usage_monitor.h"

#include <string>
#include <utility>

#include "base/files/folders.h"
#include "base/sqlite/wal_watch.h"
#include "capture/indexing/indexing_pass.h"
#include "commands/counters/telemetry_flush.h"
#include "commands/relay/relay.h"
#include "index/project_queries.h"
#include "index/sources.h"
#include "index/usage_counts.h"
#include "platform/wording/os_words.h"
#include "recall/limits/burn.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/snapshot/store_making.h"
#include "shell/events/announce.h"

namespace vorn::shell {
namespace {

// The stopped session's active minutes; 0 when unknown or below 0.
int64_t active_minutes(Db& db, std::string_view session_id) {
  Stmt st = db.prepare("SELECT active_minutes FROM sessions WHERE session_id = ?1");
  st.bind(1, session_id);
  if (!st.next()) return 0;
  int64_t minutes = st.int64(0);
  return minutes < 0 ? 0 : minutes;
}

// Reports one stop: relayed to another agent when the relay is on and
// works, else the pill is aimed at it and opened.
void report_stop(Db& db, const WallSession& wall, const MonitorContext& context, MonitorPassReport& report) {
  count_event(db, UsageEvent::assistant_stopped(active_minutes(db, wall.session_id)));
  bool relayed = false;
  if (commands::relay_enabled(db)) {
    commands::RelayPorts ports{
        .terminal = &context.terminal,
        .clock = &context.clock,
        .folder = commands::relay_dir(),
        .agent = commands::find_relay_agent(commands::relay_agent_search(home_dir())),
    };
    relayed = commands::relay_session(db, wall, ports);
  }
  std::string title = source_label_or_id(wall.source) + " hit its limit";
  report.stopped = true;
  report.relayed = relayed;
  if (relayed) {
    emit_stopped(context.events, wall.session_id, wall.source, wall.title, wall.project_path);
    notify(context.notifier, title,
           wall.title + platform::linux_wording(" is carrying on in Codex, in Terminal."));
    return;
  }
  context.state.set_aim(wall.session_id);
  emit_stopped(context.events, wall.session_id, wall.source, wall.title, wall.project_path);
  notify(context.notifier, title, wall.title + " is ready to carry on somewhere else.");
  if (context.expand_pill) context.expand_pill();
}

}  // namespace

MonitorPassReport monitor_pass(Db& db, const MonitorContext& context) {
  MonitorPassReport report;
  report.indexed = index_pass(db);
  if (report.indexed > 0) {
    commands::emit_changed(context.events);
    count_event(db, UsageEvent::indexed(index_counts(db).sessions));
    if (std::optional<WallSession> wall = newest_wall_session(db)) report_stop(db, *wall, context, report);
  }
  commands::telemetry_flush(db, context.commands);
  // Before the embedding pass, which a catch-up may keep busy for its whole
  // budget: a new search quotes a conversation from its record, not its
  // whole text.
  {
    SecretsPassOptions options;
    platform::Clock& clock = context.clock;
    options.clock = [&clock] { return clock.monotonic_ms(); };
    report.recorded = record_secrets_pass(db, options);
  }
  if (const EmbeddingModel* model = context.embedding_model ? context.embedding_model() : nullptr) {
    EmbedPassOptions options;
    platform::Clock& clock = context.clock;
    options.clock = [&clock] { return clock.monotonic_ms(); };
    report.embedded = embed_pass(db, *model, options);
  }
  return report;
}

void run_usage_monitor(const MonitorContext& context, commands::IndexOpener& index, const WorkerPause& pause) {
  if (!pause(kMonitorFirstPassMs)) return;
  std::optional<Db> db = open_worker_index(index, pause);
  if (!db) return;
  count_event(*db, UsageEvent::opened());
  // A pass that gave up cutting the log behind a long reader leaves the cut
  // to this, done as soon as the reader lets go.
  std::string file = sqlite3_db_filename(db->get(), "main");
  WalWatch wal_watch(file);
  bool first = true;
  do {
    MonitorPassReport report = monitor_pass(*db, context);
    // The shared stores a search reads are made here, after what changed
    // (and once at the start, for an index no process made them for yet),
    // so that no agent's first search pays for them.
    if (std::exchange(first, false) || report.indexed > 0 || report.embedded.windows > 0)
      make_search_stores(file);
  } while (pause(kMonitorIntervalMs));
}

}  // namespace vorn::shell
