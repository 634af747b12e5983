// The capture-status and settings commands of the Home window: whether the
// browser extension has been heard from (`extension_status`), which assistant
// pages it reported as changed (`stale_sources`), and the two switches:
// reading assistant windows (`reads_browsers`, `set_reads_browsers`) and
// pasting the project brief into new chats (`brief_status`, `set_brief`).
// Each body opens its own index connection and reads or writes one settings
// row; none rejects a call or emits an event: an index that cannot be opened,
// an absent row or a row another program wrote wrongly give the documented
// answers. Stored numbers are read strictly (base/text/decimal.h).
#pragma once

#include "commands/router/command_table.h"

namespace vorn::commands {

void register_settings_commands(CommandTable& table);

}  // namespace vorn::commands
