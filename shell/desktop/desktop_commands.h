// The command router as the running application makes it: the command table
// (every group of bodies), the context its bodies reach the world through,
// and the shell's side of that context. Made once at start, after the
// services it names; destroyed before them (the router answers every call it
// has taken before it goes).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "commands/ports/command_context.h"
#include "commands/ports/index_opener.h"
#include "commands/ports/shell_port.h"
#include "commands/router/router.h"
#include "platform/input/clipboard.h"
#include "platform/input/key_sender.h"
#include "platform/launch/desktop_file_revealer.h"
#include "platform/launch/url_opener.h"
#include "platform/net/curl_http_client.h"
#include "platform/secrets/secret_service_store.h"
#include "shell/app/app_handle.h"
#include "shell/app/command_dispatch.h"
#include "shell/assistants/assistant_window.h"
#include "shell/intro/intro_flow.h"

namespace vorn::shell {

// The shell's own parts that commands reach: the assistant table and window
// and the intro's road. All outlive the commands.
struct ShellParts {
  const std::vector<WebAssistant>* assistants;
  AssistantWindowOps* assistant_window;  // main thread only
  IntroFlow* intro;                      // main thread only
};

// Adds the shell's synchronous commands (they run on the main thread) to the
// table the router is made from.
void register_shell_commands(commands::CommandTable& table, const ShellParts& parts,
                             platform::UrlOpener& browser);

// What command bodies ask of the shell. Window work is posted to the main
// thread and waited for. Pasting lends the desktop's clipboard and types the
// paste keys through `keys`.
class DesktopShellPort : public commands::ShellPort {
 public:
  DesktopShellPort(AppHandle app, platform::UrlOpener& browser, platform::Clipboard& clipboard,
                   platform::KeySender& keys, ShellParts parts)
      : app_(app), browser_(browser), clipboard_(clipboard), keys_(keys), parts_(parts) {}

  std::expected<void, std::string> carry_into_assistant_window(std::string_view assistant,
                                                               std::string_view text) override;
  std::expected<void, std::string> open_in_browser(std::string_view assistant) override;
  std::optional<std::string> focused_page_address() override;
  bool paste_text(std::string_view text) override;
  void notify(std::string_view title, std::string_view body) override;
  void expand_pill() override;

 private:
  AppHandle app_;
  platform::UrlOpener& browser_;
  platform::Clipboard& clipboard_;
  platform::KeySender& keys_;
  ShellParts parts_;
};

// The router behind the pages' command bridge. `add_shell_commands` adds the
// bodies of the synchronous commands the shell answers itself.
class DesktopCommands : public CommandDispatch {
 public:
  DesktopCommands(AppHandle app, platform::UrlOpener& browser, platform::Clipboard& clipboard,
                  platform::KeySender& keys, ShellParts parts,
                  const std::function<void(commands::CommandTable&)>& add_shell_commands);
  ~DesktopCommands() override;

  bool call(std::string_view name, std::string args_json, CommandReply reply) override;
  // The ports the bodies use, for work outside a command that sends through
  // them too (the counter upload of the usage-limit monitor).
  const commands::CommandContext& context() const { return context_; }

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
