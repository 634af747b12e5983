// The project memory commands: what the index can say about one project,
// named by its path as the `projects` list gives it. `project_memory` answers
// the record the Home window's project view shows; `memory_text` answers the
// Markdown the pill puts on the clipboard (and counts `memory_taken` /
// "person"); `memory_into` carries that Markdown into the in-app assistant
// window through the shell. The memory is always gathered before the window
// is touched, on a connection that is closed by then.
//
// The Markdown leaves the application (clipboard, another company's
// assistant), so credentials the person once typed into a quoted sentence are
// redacted from it, as from a handover; the record stays in the application
// and is unchanged. A path the index does not know (or no index) gives null;
// only `memory_into` rejects, with a sentence for the person.
#pragma once

#include "commands/router/command_table.h"

namespace vorn::commands {

void register_memory_commands(CommandTable& table);

}  // namespace vorn::commands
