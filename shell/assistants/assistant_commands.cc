/*
 * Registers the three assistant commands on a command table. Each is a lambda that hands its id
 * argument to the window or browser rules and turns the outcome into a reply body.
 */
#include "shell/assistants/assistant_commands.h"

namespace vorn::shell {

using commands::BodyResult;
using commands::CommandArgs;
using commands::CommandContext;

namespace {

// Success becomes a JSON null and failure becomes the reason text, so the openers resolve rather
// than reject.
BodyResult reason_or_null(const std::expected<void, std::string>& outcome) {
  if (outcome) return nullptr;
  return ordered_json(outcome.error());
}

}  // namespace

ordered_json assistant_list(const std::vector<WebAssistant>& assistants) {
  ordered_json list = ordered_json::array();
  for (const WebAssistant& a : assistants) list.push_back(ordered_json{{"id", a.id}, {"label", a.name}});
  return list;
}

void register_assistant_commands(commands::CommandTable& table, const std::vector<WebAssistant>& assistants,
                                 AssistantWindowOps& window, platform::UrlOpener& browser) {
  table.add("assistant_list", [&assistants](const CommandArgs&, const CommandContext&) -> BodyResult {
    return assistant_list(assistants);
  });
  // The id is passed as given, and an id not in the list comes back as kUnknownAssistantText.
  table.add("open_assistant", [&assistants, &window](const CommandArgs& args, const CommandContext&) -> BodyResult {
    return reason_or_null(open_assistant_window(window, assistants, args.string("id")));
  });
  table.add("open_assistant_in_browser",
            [&assistants, &browser](const CommandArgs& args, const CommandContext&) -> BodyResult {
              return reason_or_null(open_in_browser(assistants, args.string("id"), browser));
            });
}

}  // namespace vorn::shell
