// The pill's synchronous commands: `expand_pill`, `open_picker`, `hide_pill`,
// `move_pill`, `aim_at` and `picker_shortcut`. They run on the main thread
// inside the call; each that acts on the window does nothing and answers null
// when the window "pill" does not exist.
#pragma once

#include <array>
#include <string_view>

#include "commands/router/command_table.h"
#include "shell/app/app_state.h"
#include "shell/pill/pill_panel.h"
#include "shell/windows/app_windows.h"

namespace vorn::shell {

// The names of the six bodies, for checks over the whole table.
inline constexpr std::array<std::string_view, 6> kPillCommandNames = {
    "expand_pill", "open_picker", "hide_pill", "move_pill", "aim_at", "picker_shortcut"};

// Adds the six bodies; the objects must outlive the table's router.
void register_pill_commands(commands::CommandTable& table, AppWindows& windows, PillPanel& pill,
                            AppState& state);

}  // namespace vorn::shell
