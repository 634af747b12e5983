// The command router as the running application makes it: the command table
// (every group of bodies), the context its bodies reach the world through,
// and the shell's side of that context. Made once at start, after the
// services it names; destroyed before them (the router answers every call it
// has taken before it goes).
#pragma once

#include <functional>
#include <memory>

#include "commands/ports/command_context.h"
#include "commands/ports/index_opener.h"
#include "commands/ports/shell_port.h"
#include "commands/router/router.h"
#include "platform/curl_http_client.h"
#include "platform/desktop_file_revealer.h"
#include "platform/secret_service_store.h"
#include "platform/url_opener.h"
#include "platform/xdg_url_opener.h"
#include "shell/app/app_handle.h"
#include "shell/app/command_dispatch.h"

namespace vorn::shell {

// What command bodies ask of the shell. Window work is posted to the main
// thread. What needs the assistant window or typing into another
// application answers as not available until those parts exist.
class DesktopShellPort : public commands::ShellPort {
 public:
  DesktopShellPort(AppHandle app, platform::UrlOpener& browser) : app_(app), browser_(browser) {}

  std::expected<void, std::string> carry_into_assistant_window(std::string_view assistant,
                                                               std::string_view text) override;
  std::expected<void, std::string> open_in_browser(std::string_view assistant) override;
  std::optional<std::string> focused_page_address() override { return std::nullopt; }
  bool paste_text(std::string_view) override { return false; }
  void notify(std::string_view title, std::string_view body) override;
  void expand_pill() override;

 private:
  AppHandle app_;
  platform::UrlOpener& browser_;
};

// The router behind the pages' command bridge. `add_shell_commands` adds the
// bodies of the synchronous commands the shell answers itself.
class DesktopCommands : public CommandDispatch {
 public:
  DesktopCommands(AppHandle app, platform::UrlOpener& browser,
                  const std::function<void(commands::CommandTable&)>& add_shell_commands);
  ~DesktopCommands() override;

  bool call(std::string_view name, std::string args_json, CommandReply reply) override;

 private:
  DesktopShellPort shell_;
  commands::HomeIndex index_;
  // The Secret Service only: where none runs, nothing is kept (never in the clear).
  platform::SecretServiceStore secrets_;
  // Requests reach only the backend of this build's settings; with none set
  // (the default) the bodies send nothing.
  platform::CurlHttpClient http_;
  platform::DesktopFileRevealer revealer_;
  commands::CommandContext context_;
  std::unique_ptr<commands::Router> router_;
};

}  // namespace vorn::shell
