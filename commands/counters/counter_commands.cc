/*
 * Command bodies for the local usage counters. Each body that touches the index opens its own
 * connection through `ctx.index` and answers without error when none can be had: `counting` says
 * false, `set_counting` false, and the two recording bodies null. `counted_events` reads no index
 * at all. `record_event` is the shared entry point, and whether counting is on is decided inside
 * `count_event`, not here.
 */
#include "commands/counters/counter_commands.h"

#include "index/settings.h"

namespace vorn::commands {

namespace {

BodyResult counting(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  return db && counting_enabled(*db);
}

// Without an index this is false, and nothing is written. Switching on answers with whether the
// setting was stored.
BodyResult set_counting(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return false;
  if (args.boolean("on")) return settings_set(*db, "telemetry.enabled", "yes");
  if (!settings_set(*db, "telemetry.enabled", "no")) return false;
  // Off also drops what was counted and not yet sent; the install id stays.
  clear_counted_events(*db);
  return true;
}

// Each kind becomes a two-item array, name then description, in the order `usage_event_kinds`
// gives.
BodyResult counted_events(const CommandArgs&, const CommandContext&) {
  ordered_json pairs = ordered_json::array();
  for (const UsageEventKind& kind : usage_event_kinds())
    pairs.push_back(ordered_json::array({kind.name, kind.description}));
  return pairs;
}

// The answer is always null, whether or not the step was counted, so the pages cannot tell a known
// name from an unknown one.
BodyResult count_setup_step(const CommandArgs& args, const CommandContext& ctx) {
  // Only the seven step names count; any other text is ignored.
  if (std::optional<UsageEvent> event = UsageEvent::setup(args.string("step")))
    record_event(ctx, *event);
  return nullptr;
}

BodyResult count_ready(const CommandArgs&, const CommandContext& ctx) {
  record_event(ctx, UsageEvent::ready());
  return nullptr;
}

}  // namespace

// Opens a fresh connection on every call; with no index the event is silently dropped.
void record_event(const CommandContext& context, const UsageEvent& event) {
  if (std::optional<Db> db = context.index->open()) count_event(*db, event);
}

void register_counter_commands(CommandTable& table) {
  table.add("counting", counting);
  table.add("set_counting", set_counting);
  table.add("counted_events", counted_events);
  table.add("count_setup_step", count_setup_step);
  table.add("count_ready", count_ready);
}

}  // namespace vorn::commands
