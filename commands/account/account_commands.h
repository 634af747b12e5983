// The account commands: `set_desktop_session` keeps the access token the web
// sign-in hands over, and with it the refresh token when one is given (an
// empty one removes the kept one), in the secret store only (without one the
// person is simply not signed in); `desktop_session` gives the pages the kept
// pair back when they start, {accessToken, refreshToken} (the access token
// empty when none is kept), or null without a refresh token;
// `download_extension` fetches and unpacks the browser extension for the
// person to load.
#pragma once

#include "commands/router/command_table.h"

namespace vorn::commands {

void register_account_commands(CommandTable& table);

}  // namespace vorn::commands
