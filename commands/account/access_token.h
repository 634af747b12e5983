// The signed-in person's access token: the bearer of the backend calls that
// need a signed-in person (publishing a memory). It lives in the secret store
// only, under the account "access_token"; without a secret store the person
// cannot stay signed in. Earlier versions kept it in the settings row
// `access_token`, which is still read (never written) when the store holds
// no token. The refresh token that renews the session is a secret of the same
// weight and lives beside it ("refresh_token"), never in the pages' storage.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/ports/command_context.h"

namespace vorn::commands {

inline constexpr std::string_view kAccessTokenAccount = "access_token";
inline constexpr std::string_view kRefreshTokenAccount = "refresh_token";

// A token is sent as an HTTP header value: only visible ASCII, at most 16 KiB.
bool usable_token(std::string_view token);

// The token of the secret store, else the legacy settings row; none when
// neither holds a usable token.
std::optional<std::string> stored_access_token(const CommandContext& context);

}  // namespace vorn::commands
