// The account commands: `set_desktop_session` keeps the access token the web
// sign-in hands over (in the secret store only; without one the person is
// simply not signed in), `download_extension` fetches and unpacks the browser
// extension for the person to load.
#pragma once

#include "commands/router/command_table.h"

namespace vorn::commands {

void register_account_commands(CommandTable& table);

}  // namespace vorn::commands
