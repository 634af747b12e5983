// The login item at launch (offered once, never again after the person
// switched it off) and the permission commands through the router.
#include <filesystem>

#include <gtest/gtest.h>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "platform/accessibility/fake_accessibility_access.h"
#include "platform/desktop_entries/fake_login_item.h"
#include "platform/launch/fake_system_settings.h"
#include "platform/notifications/fake_notifier.h"
#include "shell/login/login_launch.h"
#include "shell/login/permission_commands.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

// One registration writes the marker; after the person unregisters, the marker alone keeps both
// later launches from registering, so the count stays at 1.
TEST(LoginAtLaunch, RegisteredOnceAndNeverAgainAfterSwitchedOff) {
  testing::TempHome home;
  std::string data = home.at("data/app.vorn.desktop");
  platform::MemoryLoginItem item;
  update_login_item(item, data, true);
  EXPECT_TRUE(item.enabled());
  EXPECT_EQ(item.registrations(), 1);
  EXPECT_TRUE(std::filesystem::exists(data + "/" + kLoginItemOfferedMarker));
  // The person switches it off; the next launches leave it off.
  item.unregister_item();
  update_login_item(item, data, true);
  update_login_item(item, data, true);
  EXPECT_FALSE(item.enabled());
  EXPECT_EQ(item.registrations(), 1);
}

TEST(LoginAtLaunch, ARefusedOrForbiddenRegistrationIsOfferedAgainLater) {
  testing::TempHome home;
  std::string data = home.at("data/app.vorn.desktop");
  platform::MemoryLoginItem item;
  // Neither a false may_register nor a missing data folder registers anything.
  update_login_item(item, data, false);
  update_login_item(item, std::nullopt, true);
  EXPECT_EQ(item.registrations(), 0);
  // A refused registration still counts in registrations() but leaves the item off, so no marker
  // is written and the next launch tries again: 1 refused plus 1 accepted makes 2.
  item.refuse(true);
  update_login_item(item, data, true);
  EXPECT_FALSE(std::filesystem::exists(data + "/" + kLoginItemOfferedMarker));
  item.refuse(false);
  update_login_item(item, data, true);
  EXPECT_TRUE(item.enabled());
  EXPECT_EQ(item.registrations(), 2);
  // Found on already (the person's own entry): nothing written, remembered.
  platform::MemoryLoginItem on(true);
  std::string other = home.at("data/other");
  // The item is already enabled, so register_item is skipped, yet the marker is written because
  // enabled() holds afterwards.
  update_login_item(on, other, true);
  EXPECT_EQ(on.registrations(), 0);
  EXPECT_TRUE(std::filesystem::exists(other + "/" + kLoginItemOfferedMarker));
}

// Builds the real command table over memory and recording fakes and hands it to a router, so each
// test goes the page's way: name lookup, argument reading and answer text such as "false" or
// "null".
class PermissionCommands : public ::testing::Test {
 protected:
  PermissionCommands() {
    commands::CommandTable table;
    register_permission_commands(table, PermissionPorts{login, access, settings, notifier});
    EXPECT_TRUE(table.problems().empty());
    // The table moves into the router; the fakes it refers to are members declared before router,
    // so they are destroyed after it.
    router.emplace(std::move(table), context);
  }
  // Gives the answer text of a call that must resolve; a missing or rejected command is recorded
  // as a test failure and gives an empty string.
  std::string resolved(std::string_view name, std::string args = "{}") {
    std::optional<commands::Answer> a = commands::call_and_wait(*router, name, std::move(args));
    EXPECT_TRUE(a && a->resolved) << name << ": " << (a ? a->text : "not found");
    return a ? a->text : "";
  }

  testing::TempHome home;
  platform::MemoryLoginItem login;
  platform::MemoryAccessibilityAccess access;
  platform::RecordingSystemSettings settings;
  platform::RecordingNotifier notifier;
  commands::HeadlessPorts ports;
  commands::CommandContext context = ports.context();
  std::optional<commands::Router> router;
};

TEST_F(PermissionCommands, OpenAtLoginAnswersWhatHoldsAfterwards) {
  EXPECT_EQ(resolved("open_at_login"), "false");
  EXPECT_EQ(resolved("set_open_at_login", R"({"on": true})"), "true");
  EXPECT_EQ(resolved("open_at_login"), "true");
  EXPECT_EQ(resolved("set_open_at_login", R"({"on": false})"), "false");
  // Switching off an item that is already off answers false again.
  EXPECT_EQ(resolved("set_open_at_login", R"({"on": false})"), "false");
  login.refuse(true);
  // The answer is the state after acting, so a refused registration answers false although on was
  // asked.
  EXPECT_EQ(resolved("set_open_at_login", R"({"on": true})"), "false");
  EXPECT_FALSE(commands::call_and_wait(*router, "set_open_at_login", "{}")->resolved);
}

TEST_F(PermissionCommands, AccessibilitySettingsAndNotifications) {
  EXPECT_EQ(resolved("accessibility_granted"), "false");
  EXPECT_EQ(resolved("request_accessibility"), "null");
  // The first request makes the fake granted, which the next accessibility_granted reports.
  EXPECT_EQ(access.requests(), 1);
  EXPECT_EQ(resolved("accessibility_granted"), "true");
  // Already granted: not asked again.
  EXPECT_EQ(resolved("request_accessibility"), "null");
  EXPECT_EQ(access.requests(), 1);
  EXPECT_EQ(resolved("open_accessibility_settings"), "null");
  EXPECT_EQ(resolved("open_notification_settings"), "null");
  // Both settings commands are recorded in call order.
  EXPECT_EQ(settings.opened(), (std::vector<platform::SettingsPane>{platform::SettingsPane::kAccessibility,
                                                                    platform::SettingsPane::kNotifications}));
  EXPECT_EQ(resolved("notify_sample"), "true");
  ASSERT_EQ(notifier.posted().size(), 1u);
  EXPECT_EQ(notifier.posted()[0].title, "Vorn is set up");
  EXPECT_EQ(notifier.posted()[0].body, "This is what you will see when a conversation is read.");
  EXPECT_EQ(resolved("native_glass"), "false");
}

}  // namespace
}  // namespace vorn::shell
