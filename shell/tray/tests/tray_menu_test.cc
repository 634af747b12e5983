/*
 * Checks the pure menu description that the tray builds from: tray_items turns the two tap-key
 * masks and the login state into six items in a fixed order, and tray_action maps an item id to
 * what choosing it does.
 */
#include "shell/tray/tray_menu.h"

#include <gtest/gtest.h>

namespace vorn::shell {
namespace {

TEST(TrayMenu, ItemsInOrderWithTheTapKeysNamed) {
  // The first mask names the key in the grab hint and the second the key in the drop hint; false
  // means login is not registered.
  std::vector<TrayItem> items = tray_items({platform::kRightSuperMask, platform::kLeftControlMask}, false);
  std::vector<std::string> ids;
  for (const TrayItem& item : items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"open", "pick", "grab_hint", "drop_hint", "at_login", "quit"}));
  EXPECT_EQ(items[0].text, "Open Vorn");
  EXPECT_EQ(items[1].text, "Pick up a conversation");
  EXPECT_EQ(items[2].text, "Grab this conversation   \u00b7   double-tap right Super");
  EXPECT_EQ(items[3].text, "Put the last one back   \u00b7   double-tap left Ctrl");
  EXPECT_EQ(items[4].text, "Open at login");
  EXPECT_EQ(items[5].text, "Quit Vorn");
  for (const TrayItem& item : items) {
    // Only the two hints are greyed out, and only the login item carries a check mark.
    EXPECT_EQ(item.enabled, item.id != "grab_hint" && item.id != "drop_hint") << item.id;
    EXPECT_EQ(item.check, item.id == "at_login") << item.id;
  }
  EXPECT_FALSE(items[4].checked);
  // Even with no tap keys, the login item stays fifth and follows the login flag.
  EXPECT_TRUE(tray_items({}, true)[4].checked);
}

TEST(TrayMenu, OtherKeysAreNamedInTheHints) {
  std::vector<TrayItem> items = tray_items({platform::kRightAltMask, platform::kRightControlMask}, false);
  EXPECT_EQ(items[2].text, "Grab this conversation   \u00b7   double-tap right Alt");
  EXPECT_EQ(items[3].text, "Put the last one back   \u00b7   double-tap right Ctrl");
}

TEST(TrayMenu, WhatEachItemDoes) {
  EXPECT_EQ(tray_action("open"), TrayAction::kOpenHome);
  EXPECT_EQ(tray_action("pick"), TrayAction::kPick);
  EXPECT_EQ(tray_action("at_login"), TrayAction::kToggleLogin);
  EXPECT_EQ(tray_action("quit"), TrayAction::kQuit);
  EXPECT_EQ(tray_action("grab_hint"), TrayAction::kNothing);
  // Ids are matched exactly, so a capitalised id does nothing.
  EXPECT_EQ(tray_action("Quit"), TrayAction::kNothing);
}

}  // namespace
}  // namespace vorn::shell
