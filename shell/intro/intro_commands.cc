/*
 * Binds each intro command name to an IntroFlow call or to the sign-in opener, with flow and
 * browser captured by reference. Each command resolves with null, except that open_sign_in
 * resolves with a reason string when the browser could not be asked.
 */
#include "shell/intro/intro_commands.h"

#include "commands/ports/backend.h"

namespace vorn::shell {

using commands::BodyResult;
using commands::CommandArgs;
using commands::CommandContext;

std::optional<std::string> open_sign_in(const std::optional<std::string>& web_origin,
                                        platform::UrlOpener& browser) {
  // A missing origin is reported as a reason rather than an error, so the command still resolves.
  if (!web_origin) return std::string(kNoWebOriginText);
  std::expected<void, std::string> opened = browser.open(*web_origin + "/desktop-signin");
  // The opener's own error text is passed back as the reason.
  if (!opened) return opened.error();
  return std::nullopt;
}

void register_intro_commands(commands::CommandTable& table, IntroFlow& flow, platform::UrlOpener& browser) {
  table.add("open_home", [&flow](const CommandArgs&, const CommandContext&) -> BodyResult {
    flow.focus_home();
    return nullptr;
  });
  table.add("start_intro", [&flow](const CommandArgs&, const CommandContext&) -> BodyResult {
    flow.start_intro();
    return nullptr;
  });
  table.add("finish_intro", [&flow](const CommandArgs& args, const CommandContext&) -> BodyResult {
    flow.finish_intro(args.boolean("skipped"));
    return nullptr;
  });
  table.add("set_onboarding_step", [&flow](const CommandArgs& args, const CommandContext&) -> BodyResult {
    std::optional<std::string_view> step = args.optional_string("step");
    // A missing step argument becomes none, which clears the step.
    flow.set_onboarding_step(step ? std::optional<std::string>(std::string(*step)) : std::nullopt);
    return nullptr;
  });
  table.add("finish_onboarding", [&flow](const CommandArgs&, const CommandContext&) -> BodyResult {
    flow.finish_onboarding();
    return nullptr;
  });
  table.add("open_sign_in", [&browser](const CommandArgs&, const CommandContext& context) -> BodyResult {
    std::optional<std::string> reason = open_sign_in(commands::web_origin(context.backend), browser);
    if (reason) return ordered_json(*reason);
    return nullptr;
  });
}

}  // namespace vorn::shell
