/*
 * Registers the pill's bodies as lambdas holding the windows, panel and state by reference.
 * expand_pill and open_picker share one body that expands with no event time. move_pill changes
 * the offset in AppState first, tries to keep it in the index settings, then asks the panel to
 * place the pill again, which reads that offset from the state.
 */
#include "shell/pill/pill_commands.h"

#include "index/index_db.h"
#include "index/settings.h"
#include "shell/app/app_config.h"

namespace vorn::shell {

using commands::BodyResult;
using commands::CommandArgs;
using commands::CommandContext;

void register_pill_commands(commands::CommandTable& table, AppWindows& windows, PillPanel& pill,
                            AppState& state) {
  auto expand = [&windows, &pill](const CommandArgs&, const CommandContext&) -> BodyResult {
    if (windows.find(kPill)) pill.expand(kNoEventTime);
    return nullptr;
  };
  table.add("expand_pill", expand);
  table.add("open_picker", expand);
  table.add("hide_pill", [&windows, &pill](const CommandArgs&, const CommandContext&) -> BodyResult {
    if (windows.find(kPill)) pill.collapse();
    return nullptr;
  });
  table.add("move_pill", [&windows, &pill, &state](const CommandArgs& args, const CommandContext& ctx) -> BodyResult {
    if (!windows.find(kPill)) return nullptr;
    PillOffset offset = moved_pill_offset(state.pill_offset(), args.number("dx"), args.number("dy"));
    state.set_pill_offset(offset);
    // Not kept when the index cannot be written: the pill still moves.
    if (std::optional<Db> db = ctx.index->open()) settings_set(*db, "pill_offset", pill_offset_text(offset));
    pill.replace();
    return nullptr;
  });
  table.add("aim_at", [&state](const CommandArgs& args, const CommandContext&) -> BodyResult {
    std::optional<std::string_view> id = args.optional_string("sessionId");
    // A missing sessionId clears the aim rather than keeping the last one.
    state.set_aim(id ? std::optional<std::string>(std::string(*id)) : std::nullopt);
    return nullptr;
  });
  table.add("picker_shortcut", [&state](const CommandArgs&, const CommandContext&) -> BodyResult {
    std::optional<std::string> label = state.picker_shortcut();
    // No shortcut answers null rather than an empty label.
    if (!label) return nullptr;
    return *label;
  });
}

}  // namespace vorn::shell
