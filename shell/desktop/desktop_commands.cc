/*
 * Builds the command router the running application uses and the shell port its command bodies
 * call back through. DesktopCommands fills one table with every group's bodies, the intro and
 * assistant commands, then whatever `add_shell_commands` adds, and hands that table and a context
 * pointing at its own members to the Router. DesktopShellPort runs assistant-window work on the
 * main thread: called from another thread, it posts the work to `app_.main` and blocks until the
 * result arrives or quitting begins.
 */
#include "shell/desktop/desktop_commands.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "capture/screen/screen_capture.h"
#include "commands/command_groups.h"
#include "platform/input/paste_text.h"
#include "platform/system/clock.h"
#include "platform/system/random_source.h"
#include "shell/app/app_config.h"
#include "shell/assistants/assistant_commands.h"
#include "shell/events/announce.h"
#include "shell/intro/intro_commands.h"
#include "shell/web_bridge/main_context.h"

namespace vorn::shell {

// Both `parts.intro` and `parts.assistants` are dereferenced here, so neither may be null.
void register_shell_commands(commands::CommandTable& table, const ShellParts& parts,
                             platform::UrlOpener& browser) {
  register_intro_commands(table, *parts.intro, browser);
  register_assistant_commands(table, *parts.assistants, *parts.assistant_window, browser);
}

std::expected<void, std::string> DesktopShellPort::carry_into_assistant_window(std::string_view assistant,
                                                                             std::string_view text) {
  // The posted task captures this local copy, not `this`, so it does not reach back into the port.
  ShellParts parts = parts_;
  if (on_main_thread()) {
    return vorn::shell::carry_into_assistant_window(*parts.assistant_window, *parts.assistants, assistant, text);
  }
  // Shared by the waiting thread and the posted task; the shared_ptr keeps it alive when the
  // waiter gives up on quit and the task runs later.
  struct Outcome {
    std::mutex mu;
    std::condition_variable done;
    std::optional<std::expected<void, std::string>> result;
  };
  auto outcome = std::make_shared<Outcome>();
  // The string_views are copied into owned strings because the caller's text may be gone by the
  // time the main loop runs the task.
  app_.main.post([outcome, parts, id = std::string(assistant), body = std::string(text)] {
    std::expected<void, std::string> carried =
        vorn::shell::carry_into_assistant_window(*parts.assistant_window, *parts.assistants, id, body);
    std::lock_guard<std::mutex> lock(outcome->mu);
    outcome->result = std::move(carried);
    outcome->done.notify_all();
  });
  // Once quitting has begun the main loop may never run the window work.
  std::unique_lock<std::mutex> lock(outcome->mu);
  // Nothing notifies on quit, so the 100 ms timed wait rechecks `quitting()`; once quitting begins
  // the caller returns the failure text within about one wait.
  while (!outcome->result) {
    if (app_.state.quitting()) return std::unexpected(std::string(kWindowDidNotOpenText));
    outcome->done.wait_for(lock, std::chrono::milliseconds(100));
  }
  return *outcome->result;
}

std::expected<void, std::string> DesktopShellPort::open_in_browser(std::string_view assistant) {
  return vorn::shell::open_in_browser(*parts_.assistants, assistant, browser_);
}

std::optional<std::string> DesktopShellPort::focused_page_address() {
  return vorn::focused_page_address();
}

bool DesktopShellPort::paste_text(std::string_view text) {
  return platform::paste_text(clipboard_, keys_, platform::system_clock(), text);
}

void DesktopShellPort::notify(std::string_view title, std::string_view body) {
  shell::notify(app_.notifier, title, body);
}

void DesktopShellPort::expand_pill() {
  AppHandle app = app_;
  // Posted and not waited for; the copied AppHandle is what the main-thread task uses.
  app_.main.post([app] { app.pill.expand(kNoEventTime); });
}

// `context_` holds the addresses of `shell_`, `index_`, `secrets_`, `http_` and `revealer_`, all
// declared before it, and is itself declared before `router_`, which is given it.
DesktopCommands::DesktopCommands(AppHandle app, platform::UrlOpener& browser, platform::Clipboard& clipboard,
                                 platform::KeySender& keys, ShellParts parts,
                                 const std::function<void(commands::CommandTable&)>& add_shell_commands)
    : shell_(app, browser, clipboard, keys, parts),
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
  // Order of filling: the command groups, then the intro and assistant commands, then the
  // caller's; the table is moved into the Router.
  commands::CommandTable table;
  commands::register_command_groups(table);
  register_shell_commands(table, parts, browser);
  add_shell_commands(table);
  router_ = std::make_unique<commands::Router>(std::move(table), context_);
}

DesktopCommands::~DesktopCommands() = default;

bool DesktopCommands::call(std::string_view name, std::string args_json, CommandReply reply) {
  // Adapts the router's Answer to the shell's CommandAnswer, moving the text; the bool is the
  // router's own result.
  return router_->call(name, std::move(args_json), [reply = std::move(reply)](commands::Answer answer) {
    reply(CommandAnswer{answer.resolved, std::move(answer.text)});
  });
}

}  // namespace vorn::shell
