// The front end's assistant commands: `assistant_list`, `open_assistant` and
// `open_assistant_in_browser`. Synchronous (main thread). The two openers
// resolve with null, or with the reason text when they could not open (they
// do not reject).
#pragma once

#include <vector>

#include "commands/router/command_table.h"
#include "platform/launch/url_opener.h"
#include "shell/assistants/assistant_window.h"

namespace vorn::shell {

// The five rows as [{id, label}] in table order.
ordered_json assistant_list(const std::vector<WebAssistant>& assistants);

// Everything given must outlive the table's router.
void register_assistant_commands(commands::CommandTable& table, const std::vector<WebAssistant>& assistants,
                                 AssistantWindowOps& window, platform::UrlOpener& browser);

}  // namespace vorn::shell
