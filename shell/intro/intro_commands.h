// The front end's commands of the road from the intro to home: `open_home`,
// `start_intro`, `finish_intro`, `set_onboarding_step`, `finish_onboarding`
// and `open_sign_in`. Synchronous: the router runs them on the main thread.
#pragma once

#include <optional>
#include <string>

#include "commands/router/command_table.h"
#include "platform/launch/url_opener.h"
#include "shell/intro/intro_flow.h"

namespace vorn::shell {

inline constexpr const char* kNoWebOriginText =
    "No web address is configured for this build, so sign-in cannot open.";

// Opens the web origin's "/desktop-signin" page in the person's browser. None
// when the browser was asked; otherwise the reason, which the command
// resolves with (it does not reject).
std::optional<std::string> open_sign_in(const std::optional<std::string>& web_origin,
                                        platform::UrlOpener& browser);

// `flow` and `browser` must outlive the table's router.
void register_intro_commands(commands::CommandTable& table, IntroFlow& flow, platform::UrlOpener& browser);

}  // namespace vorn::shell
