/*
 * Registers the relay's two commands: relay_status reads the stored switch and runs the agent
 * search, and set_relay writes the switch. When the index cannot be opened, the status reads off
 * and set_relay answers false.
 */
#include "commands/relay/relay_commands.h"

#include "base/text/utf8.h"
#include "commands/relay/relay.h"
#include "index/settings.h"

namespace vorn::commands {
namespace {

BodyResult relay_status(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  bool on = db && relay_enabled(*db);
  ordered_json agent = nullptr;
  if (std::optional<std::string> found = find_relay_agent(relay_agent_search(ctx.paths.home))) {
    // The path is passed through sanitize_utf8 before it goes into the JSON, so a stray byte comes
    // out as U+FFFD, as the tests check.
    agent = sanitize_utf8(*found);
  }
  return ordered_json{{"on", on}, {"agent", agent}};
}

BodyResult set_relay(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  return db && settings_set(*db, kRelaySettingKey, args.boolean("on") ? "on" : "off");
}

}  // namespace

void register_relay_commands(CommandTable& table) {
  table.add("relay_status", relay_status);
  table.add("set_relay", set_relay);
}

}  // namespace vorn::commands
