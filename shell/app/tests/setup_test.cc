/*
 * Checks setup_app's step order and branches against RecordingHost, a SetupHost that logs each
 * call's name into steps. It answers from public fields that each test sets before calling
 * setup_app. The pill branch, the disk-image exit, a failing tray, an index that does not open and
 * the parsing of the stored offset are each judged by the steps logged and the values captured.
 */
#include "shell/app/setup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/app/app_config.h"

namespace vorn::shell {
namespace {

// Records every step setup takes, in order; each answer can be set.
class RecordingHost : public SetupHost {
 public:
  // Step names in call order. read_setting logs its key too, as "read_setting pill_offset".
  std::vector<std::string> steps;
  // All four start-window labels exist by default. The transparent std::less<> lets contains and
  // find take a string_view without building a string.
  std::set<std::string, std::less<>> windows = {"home", "welcome", "pill", "backdrop"};
  bool disk_image = false;
  std::map<std::string, std::string, std::less<>> settings;
  // When false, read_setting still logs its step but returns none, as for an index that cannot be
  // opened.
  bool index_opens = true;
  // When set, build_tray returns this text as its error.
  std::optional<std::string> tray_error;
  // Two different masks, so the tests can see that the exact masks read are the ones handed to the
  // tray and to the double tap.
  TapMasks keys{0x100010, 0x40001};
  // Stays empty unless setup_app calls store_pill_offset.
  std::optional<PillOffset> stored_offset;
  std::optional<TapMasks> tray_keys, double_tap_keys;
  // The flag start_launch_threads received, or none if it was never called.
  std::optional<bool> login_flag;

  void open_index_once() override { steps.push_back("open_index"); }
  bool window_exists(std::string_view label) override { return windows.contains(label); }
  void pin_pill() override { steps.push_back("pin_pill"); }
  bool running_from_disk_image() override { return disk_image; }
  void leave_disk_image() override { steps.push_back("leave_disk_image"); }
  void quit() override { steps.push_back("quit"); }
  std::optional<std::string> read_setting(std::string_view key) override {
    steps.push_back("read_setting " + std::string(key));
    if (!index_opens) return std::nullopt;
    auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    return it->second;
  }
  void store_pill_offset(PillOffset offset) override {
    steps.push_back("store_pill_offset");
    stored_offset = offset;
  }
  void read_notch_inset() override { steps.push_back("read_notch_inset"); }
  TapMasks read_tap_keys() override {
    steps.push_back("read_tap_keys");
    return keys;
  }
  std::expected<void, std::string> build_tray(TapMasks k) override {
    steps.push_back("build_tray");
    tray_keys = k;
    if (tray_error) return std::unexpected(*tray_error);
    return {};
  }
  void listen_assistant_conversation() override { steps.push_back("listen_assistant_conversation"); }
  void hide_dock_icon() override { steps.push_back("hide_dock_icon"); }
  void spawn_bridge() override { steps.push_back("spawn_bridge"); }
  void start_workers() override { steps.push_back("start_workers"); }
  void show_first_window() override { steps.push_back("show_first_window"); }
  void listen_deep_links() override { steps.push_back("listen_deep_links"); }
  void register_picker_shortcut() override { steps.push_back("register_picker_shortcut"); }
  void install_double_tap(TapMasks k) override {
    steps.push_back("install_double_tap");
    double_tap_keys = k;
  }
  void start_launch_threads(bool may_register) override {
    steps.push_back("start_launch_threads");
    login_flag = may_register;
  }
};

// With defaults (pill present, no stored offset, tray builds), every step runs once, in this
// order. Both key consumers get the masks read, and the login item may be registered.
TEST(SetupApp, RunsEveryStepInItsOrder) {
  RecordingHost host;
  ASSERT_TRUE(setup_app(host).has_value());
  EXPECT_EQ(host.steps, (std::vector<std::string>{
                            "open_index", "pin_pill", "read_setting pill_offset", "read_notch_inset",
                            "read_tap_keys", "build_tray", "listen_assistant_conversation",
                            "hide_dock_icon", "spawn_bridge", "start_workers", "show_first_window",
                            "listen_deep_links", "register_picker_shortcut", "install_double_tap",
                            "start_launch_threads"}));
  EXPECT_EQ(host.tray_keys, host.keys);
  EXPECT_EQ(host.double_tap_keys, host.keys);
  EXPECT_EQ(host.login_flag, true);
  // No pill_offset setting is stored, so nothing is parsed and store_pill_offset never runs.
  EXPECT_FALSE(host.stored_offset.has_value());
}

// A stored "3,4" is ignored when there is no pill window, because the setting is not even read.
TEST(SetupApp, WithoutAPillWindowSkipsThePillSteps) {
  RecordingHost host;
  host.windows.erase("pill");
  host.settings["pill_offset"] = "3,4";
  ASSERT_TRUE(setup_app(host).has_value());
  for (const std::string& step : host.steps) {
    EXPECT_NE(step, "pin_pill");
    EXPECT_NE(step, "read_notch_inset");
    EXPECT_NE(step, "read_setting pill_offset");
  }
  EXPECT_FALSE(host.stored_offset.has_value());
}

TEST(SetupApp, FromADiskImageQuitsBeforeAnythingIsStarted) {
  RecordingHost host;
  host.disk_image = true;
  ASSERT_TRUE(setup_app(host).has_value());
  // The pill is still pinned before leaving, since pinning precedes the disk-image check. Nothing
  // after quit runs, yet setup still succeeds.
  EXPECT_EQ(host.steps, (std::vector<std::string>{"open_index", "pin_pill", "leave_disk_image", "quit"}));
}

TEST(SetupApp, ATrayMenuThatCannotBeBuiltStopsSetup) {
  RecordingHost host;
  host.tray_error = "menu item failed";
  std::expected<void, std::string> result = setup_app(host);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "menu item failed");
  // The error is returned as the tray gave it, and no step after build_tray is logged.
  EXPECT_EQ(host.steps.back(), "build_tray");
}

TEST(SetupApp, PillOffsetIsStoredOnlyWhenBothSidesRead) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<PillOffset> expected;
  };
  // Each case runs through setup_app and through parse_pill_offset directly; an absent setting is
  // parsed as "". "-3e2,+7" gives (-300, 7), accepting an exponent and a leading '+'. A blank on
  // either side, inf, nan, hexadecimal, an empty side, a missing comma or a second comma all store
  // nothing.
  const std::vector<Case> cases = {
      {"12.5,-40", PillOffset{12.5, -40}},
      {"0,0", PillOffset{0, 0}},
      {"-3e2,+7", PillOffset{-300, 7}},
      {"12,x", std::nullopt},
      {"12", std::nullopt},
      {"1,2,3", std::nullopt},
      {"", std::nullopt},
      {",", std::nullopt},
      {" 1,2", std::nullopt},
      {"1,2 ", std::nullopt},
      {"inf,0", std::nullopt},
      {"nan,1", std::nullopt},
      {"0x10,1", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    if (c.stored) host.settings["pill_offset"] = *c.stored;
    ASSERT_TRUE(setup_app(host).has_value());
    EXPECT_EQ(host.stored_offset, c.expected) << (c.stored ? *c.stored : "(absent)");
    EXPECT_EQ(parse_pill_offset(c.stored.value_or("")), c.expected) << c.stored.value_or("(absent)");
  }
}

// The unopened index makes read_setting return none, so nothing is stored, yet setup goes on to
// its last step.
TEST(SetupApp, AnIndexThatDoesNotOpenLeavesTheOffsetAlone) {
  RecordingHost host;
  host.settings["pill_offset"] = "5,5";
  host.index_opens = false;
  ASSERT_TRUE(setup_app(host).has_value());
  EXPECT_FALSE(host.stored_offset.has_value());
  EXPECT_EQ(host.steps.back(), "start_launch_threads");
}

}  // namespace
}  // namespace vorn::shell
