#include "platform/input/tap_keys.h"

#include <gtest/gtest.h>

#include <optional>

namespace vorn::platform {
namespace {

TEST(TapKeys, NamesMatchByteForByte) {
  EXPECT_EQ(modifier_mask("right-command"), 0x10u);
  EXPECT_EQ(modifier_mask("left-control"), 0x1u);
  EXPECT_EQ(modifier_mask("right-control"), 0x2000u);
  EXPECT_EQ(modifier_mask("right-option"), 0x40u);
  // fn never reaches X11 clients: a key that could never fire is no tap key.
  for (const char* other : {"fn", "Right-Option", "right-option ", " fn", "", "left-command", "right_command"})
    EXPECT_EQ(modifier_mask(other), std::nullopt) << other;
}

TEST(TapKeys, ChoosingFromTheSettings) {
  using Setting = std::optional<std::string_view>;
  struct Case {
    Setting grab;
    Setting drop;
    TapKeys keys;
  };
  const Setting none;
  for (const Case& c : {
           Case{none, none, {0x10, 0x1}},
           Case{"left-control", none, {0x1, 0x10}},  // drop would equal grab: right ⌘
           Case{"right-option", "right-option", {0x40, 0x1}},
           Case{"Right-Option", none, {0x10, 0x1}},  // not a known name: the default
           Case{"right-option", "fn", {0x40, 0x1}},  // fn is unknown: the default
           Case{none, "right-command", {0x10, 0x1}},  // equal to the default grab key
           Case{"fn", "garbage", {0x10, 0x1}},
           Case{"fn", "right-control", {0x10, 0x2000}},
       }) {
    EXPECT_EQ(choose_tap_keys(c.grab, c.drop), c.keys)
        << c.grab.value_or("(none)") << " / " << c.drop.value_or("(none)");
  }
}

TEST(TapKeys, LabelsAndTrayHints) {
  EXPECT_EQ(tap_key_label(0x10), "right Super");
  EXPECT_EQ(tap_key_label(0x1), "left Ctrl");
  EXPECT_EQ(tap_key_label(0x2000), "right Ctrl");
  EXPECT_EQ(tap_key_label(0x40), "right Alt");
  EXPECT_EQ(tap_key_label(0x800000), "a modifier") << "the mask fn has elsewhere is none here";
  EXPECT_EQ(tap_key_label(0x8), "a modifier");
  EXPECT_EQ(tap_hint_text("Grab this conversation", 0x10),
            "Grab this conversation   \u00b7   double-tap right Super");
  EXPECT_EQ(tap_hint_text("Put the last one back", 0x2000), "Put the last one back   \u00b7   double-tap right Ctrl");
}

}  // namespace
}  // namespace vorn::platform
