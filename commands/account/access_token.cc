/*
 * Decides whether a token can be sent as a header value, and finds the stored access token: the
 * secret store first, then the access_token settings row in the index.
 */
#include "commands/account/access_token.h"

#include "index/settings.h"

namespace vorn::commands {

bool usable_token(std::string_view token) {
  if (token.empty() || token.size() > 16 * 1024) return false;
  // Space, control and non-ASCII bytes fail.
  for (unsigned char c : token)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

std::optional<std::string> stored_access_token(const CommandContext& context) {
  std::optional<std::string> kept = context.secrets->get(kAccessTokenAccount);
  if (kept && usable_token(*kept)) return kept;
  std::optional<Db> db = context.index->open();
  if (!db) return std::nullopt;
  std::optional<std::string> legacy = settings_get(*db, "access_token");
  if (legacy && usable_token(*legacy)) return legacy;
  return std::nullopt;
}

}  // namespace vorn::commands
