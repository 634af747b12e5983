#include "shell/desktop/desktop_commands.h"

#include "commands/command_groups.h"
#include "index/sources.h"
#include "platform/clock.h"
#include "platform/random_source.h"
#include "shell/app/app_config.h"

namespace vorn::shell {

std::expected<void, std::string> DesktopShellPort::carry_into_assistant_window(std::string_view,
                                                                             std::string_view) {
  return std::unexpected(std::string("The assistant window is not available yet."));
}

std::expected<void, std::string> DesktopShellPort::open_in_browser(std::string_view assistant) {
  std::optional<std::string> page = assistant_start_page(assistant);
  if (!page) return std::unexpected("Vorn does not know the assistant " + std::string(assistant) + ".");
  if (!browser_.open_url(*page)) return std::unexpected(std::string("The browser could not be opened."));
  return {};
}

void DesktopShellPort::notify(std::string_view title, std::string_view body) {
  app_.notifier.notify(title, body);
}

void DesktopShellPort::expand_pill() {
  AppHandle app = app_;
  app_.main.post([app] { app.pill.expand(); });
}

DesktopCommands::DesktopCommands(AppHandle app, platform::UrlOpener& browser,
                                 const std::function<void(commands::CommandTable&)>& add_shell_commands)
    : shell_(app, browser),
      context_{
          .paths = commands::paths_from_environment(),
          .clock = &platform::system_clock(),
          .random = &platform::system_random(),
          .index = &index_,
          .secrets = &secrets_,
          .http = &http_,
          .revealer = &revealer_,
          .shell = &shell_,
          .events = &app.events,
      } {
  commands::CommandTable table;
  commands::register_command_groups(table);
  add_shell_commands(table);
  router_ = std::make_unique<commands::Router>(std::move(table), context_);
}

DesktopCommands::~DesktopCommands() = default;

bool DesktopCommands::call(std::string_view name, std::string args_json, CommandReply reply) {
  return router_->call(name, std::move(args_json), [reply = std::move(reply)](commands::Answer answer) {
    reply(CommandAnswer{answer.resolved, std::move(answer.text)});
  });
}

}  // namespace vorn::shell
