/*
 * Registers the account commands: storing the session tokens the caller passes, handing them back,
 * and downloading the extension. The first two share the secret store's two token accounts, and
 * desktop_session answers only once a usable refresh token is stored.
 */
#include "commands/account/account_commands.h"

#include "commands/account/access_token.h"
#include "commands/account/extension_download.h"

namespace vorn::commands {
namespace {

BodyResult set_desktop_session(const CommandArgs& args, const CommandContext& ctx) {
  // A token that could not travel as a header value is not kept; the answer
  // is null either way, as when the store refuses it.
  std::string token = args.string("accessToken");
  if (usable_token(token)) ctx.secrets->set(kAccessTokenAccount, token);
  // An absent refreshToken keeps the stored one, an empty one removes it, and an unusable one is
  // ignored.
  if (std::optional<std::string_view> refresh = args.optional_string("refreshToken")) {
    if (refresh->empty()) {
      ctx.secrets->remove(kRefreshTokenAccount);
    } else if (usable_token(*refresh)) {
      ctx.secrets->set(kRefreshTokenAccount, *refresh);
    }
  }
  return nullptr;
}

BodyResult desktop_session(const CommandArgs&, const CommandContext& ctx) {
  std::optional<std::string> refresh = ctx.secrets->get(kRefreshTokenAccount);
  // Without a usable refresh token the answer is null, even when an access token is stored; the
  // access token itself may come back empty.
  if (!refresh || !usable_token(*refresh)) return nullptr;
  ordered_json session = ordered_json::object();
  session["accessToken"] = stored_access_token(ctx).value_or("");
  session["refreshToken"] = *refresh;
  return session;
}

BodyResult download_extension_body(const CommandArgs&, const CommandContext& ctx) {
  std::expected<std::string, std::string> folder = download_extension(ctx);
  if (!folder) return std::unexpected(folder.error());
  return *folder;
}

}  // namespace

void register_account_commands(CommandTable& table) {
  table.add("set_desktop_session", set_desktop_session);
  table.add("desktop_session", desktop_session);
  table.add("download_extension", download_extension_body);
}

}  // namespace vorn::commands
