// The usage-limit monitor, the first of the two long-lived workers: every
// 90 s (after the end of its previous pass; the first 3 s after it starts) it
// brings the agents' transcripts into the index, notices a coding agent that
// stopped at its usage limit and either relays the conversation to another
// agent in a terminal (when the relay is on) or points the pill at it, uploads
// the usage counters, records the credentials of the conversations that
// changed (within 5 s) and embeds new turns (within the catch-up's 5 s).
//
// Runs on a thread of its own with its own connection; everything it touches
// of the application is thread-safe (the pill is reached through the main
// thread).
#pragma once

#include <cstdint>
#include <functional>

#include "base/sqlite/sqlite_db.h"
#include "commands/ports/command_context.h"
#include "commands/ports/event_sink.h"
#include "commands/ports/index_opener.h"
#include "platform/launch/terminal_launcher.h"
#include "platform/notifications/notifier.h"
#include "platform/system/clock.h"
#include "recall/embed/semantic.h"
#include "recall/search/secrets_pass.h"
#include "shell/app/app_state.h"
#include "shell/workers/worker_index.h"

namespace vorn::shell {

inline constexpr int64_t kMonitorFirstPassMs = 3000;
inline constexpr int64_t kMonitorIntervalMs = 90000;

struct MonitorContext {
  AppState& state;
  commands::EventSink& events;
  platform::Notifier& notifier;
  // Wall time for the relay's stamp, the monotonic clock for the embedding
  // budget.
  platform::Clock& clock;
  platform::TerminalLauncher& terminal;
  // The ports the counter upload sends through.
  const commands::CommandContext& commands;
  // Expands the pill when its window exists (handed to the main thread).
  std::function<void()> expand_pill;
  // The embedding model, loaded once for the process; null without one.
  std::function<const EmbeddingModel*()> embedding_model;
};

// What one pass did.
struct MonitorPassReport {
  int indexed = 0;       // conversations whose turns the indexing pass rewrote
  bool stopped = false;  // a stop at the usage limit was reported
  bool relayed = false;  // ... and relayed to another agent
  SecretsPassStats recorded;
  EmbedPassStats embedded;
};

MonitorPassReport monitor_pass(Db& db, const MonitorContext& context);

// The thread body: the first pause, the connection (retried), the usage event
// "opened", then passes until `pause` says stop.
void run_usage_monitor(const MonitorContext& context, commands::IndexOpener& index,
                       const WorkerPause& pause);

}  // namespace vorn::shell
