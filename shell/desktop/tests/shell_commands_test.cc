// The whole command table as the application builds it (every group's bodies
// and the shell's own synchronous ones) against the catalogue file: the
// file's `built` marks say exactly which commands have a body.
#include "shell/desktop/desktop_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command_groups.h"
#include "platform/accessibility/fake_accessibility_access.h"
#include "platform/desktop_entries/fake_login_item.h"
#include "platform/launch/fake_system_settings.h"
#include "platform/launch/fake_url_opener.h"
#include "platform/notifications/fake_notifier.h"
#include "platform/sound/fake_sound_player.h"
#include "shell/login/permission_commands.h"
#include "shell/pill/pill_commands.h"

namespace vorn::shell {
namespace {

// Stands in for both the intro host and the assistant window: every call does nothing, no window
// ever exists, and creating or running in a page succeeds.
class NoWindows : public IntroHost, public AssistantWindowOps {
 public:
  bool open_intro_window() override { return false; }
  void reveal_intro_window() override {}
  void start_timer(std::chrono::milliseconds, std::function<void()>) override {}
  bool window_exists(std::string_view) override { return false; }
  void show_window(std::string_view) override {}
  void unminimise_window(std::string_view) override {}
  void focus_window(std::string_view) override {}
  void close_window(std::string_view) override {}
  void expand_pill() override {}
  void collapse_pill() override {}
  bool exists() override { return false; }
  std::expected<void, std::string> create(const WebAssistant&) override { return {}; }
  void reuse(const WebAssistant&) override {}
  std::expected<void, std::string> run_in_page(const std::string&) override { return {}; }
};

// Builds the table as the application does, permission commands included, but without the pill's
// bodies.
TEST(ShellCommands, BuiltMarksMatchTheRegisteredBodies) {
  AppState state;
  NoWindows windows;
  platform::RecordingSoundPlayer sounds;
  platform::RecordingUrlOpener browser;
  IntroFlow intro(state, windows, sounds, IntroPlaces{});
  std::vector<WebAssistant> assistants = builtin_web_assistants();
  commands::CommandTable table;
  commands::register_command_groups(table);
  register_shell_commands(table, ShellParts{&assistants, &windows, &intro}, browser);
  platform::MemoryLoginItem login;
  platform::MemoryAccessibilityAccess access;
  platform::RecordingSystemSettings settings;
  platform::RecordingNotifier notifier;
  register_permission_commands(table, PermissionPorts{login, access, settings, notifier});
  // Any registration problem is printed with the failure.
  EXPECT_TRUE(table.problems().empty()) << ::testing::PrintToString(table.problems());
  // The pill's bodies need its window; they are registered beside it.
  for (std::string_view name : kPillCommandNames) EXPECT_FALSE(table.has(name)) << name;
  // Every catalogue entry's `built` mark must equal whether a body is registered, with the pill's
  // names counted as registered since their bodies are added elsewhere; a body added without
  // flipping its mark, or the reverse, fails here.
  for (const commands::CommandEntry& e : table.catalogue().entries()) {
    bool pill = std::ranges::find(kPillCommandNames, e.name) != kPillCommandNames.end();
    EXPECT_EQ(table.has(e.name) || pill, e.built) << e.name << ": the catalogue says built " << e.built;
  }
}

}  // namespace
}  // namespace vorn::shell
