#include "shell/keys/double_tap.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorn::shell {
namespace {

using platform::kLeftControlMask;
using platform::kLeftShiftMask;
using platform::kRightAltMask;
using platform::kRightSuperMask;

// A person at the keyboard: keys by keysym, with a clock that only moves when
// told. Key codes are made up, one per keysym.
class Keyboard {
 public:
  explicit Keyboard(platform::TapKeys keys) : input_(keys) {}

  void at(int64_t ms) { now_ = ms; }
  void down(unsigned long keysym) { record(input_.key(code(keysym), keysym, true, now_)); }
  void up(unsigned long keysym) { record(input_.key(code(keysym), keysym, false, now_)); }
  // Pressed at `ms`, released 60 ms later.
  void tap(unsigned long keysym, int64_t ms) {
    at(ms);
    down(keysym);
    at(ms + 60);
    up(keysym);
  }
  const std::vector<uint64_t>& fired() const { return fired_; }

 private:
  static unsigned code(unsigned long keysym) { return static_cast<unsigned>(keysym & 0xff) + 8; }
  void record(std::optional<uint64_t> mask) {
    if (mask) fired_.push_back(*mask);
  }

  DoubleTapInput input_;
  int64_t now_ = 0;
  std::vector<uint64_t> fired_;
};

constexpr platform::TapKeys kDefaults{kRightSuperMask, kLeftControlMask};
constexpr int64_t kStart = 1'700'000'000'000;

TEST(DoubleTap, TimingsBetweenTheTwoPresses) {
  struct Case {
    int64_t gap;
    size_t grabs;
  };
  for (Case c : {Case{200, 1}, Case{300, 1}, Case{449, 1}, Case{450, 0}, Case{500, 0}, Case{2000, 0}}) {
    Keyboard keyboard(kDefaults);
    keyboard.tap(XK_Super_R, kStart);
    keyboard.tap(XK_Super_R, kStart + c.gap);
    EXPECT_EQ(keyboard.fired().size(), c.grabs) << c.gap << " ms";
  }
}

TEST(DoubleTap, ALateSecondPressStartsAFreshPair) {
  Keyboard keyboard(kDefaults);
  keyboard.tap(XK_Super_R, kStart);
  keyboard.tap(XK_Super_R, kStart + 450);  // too late: a new first press
  keyboard.tap(XK_Super_R, kStart + 800);  // 350 ms after that one
  EXPECT_EQ(keyboard.fired(), std::vector<uint64_t>{kRightSuperMask});
}

TEST(DoubleTap, GrabAndDropKeysEachFireTheirOwnMask) {
  Keyboard keyboard(kDefaults);
  keyboard.tap(XK_Super_R, kStart);
  keyboard.tap(XK_Super_R, kStart + 200);
  keyboard.tap(XK_Control_L, kStart + 1000);
  keyboard.tap(XK_Control_L, kStart + 1200);
  EXPECT_EQ(keyboard.fired(), (std::vector<uint64_t>{kRightSuperMask, kLeftControlMask}));
}

TEST(DoubleTap, GrabThenDropIsNeither) {
  Keyboard keyboard(kDefaults);
  keyboard.tap(XK_Super_R, kStart);
  keyboard.tap(XK_Control_L, kStart + 150);  // the drop press replaces the pending grab press
  EXPECT_TRUE(keyboard.fired().empty());
  keyboard.tap(XK_Control_L, kStart + 300);  // and pairs with the next drop press
  EXPECT_EQ(keyboard.fired(), std::vector<uint64_t>{kLeftControlMask});
}

TEST(DoubleTap, ATripleTapActsOnce) {
  Keyboard keyboard(kDefaults);
  keyboard.tap(XK_Super_R, kStart);
  keyboard.tap(XK_Super_R, kStart + 150);
  keyboard.tap(XK_Super_R, kStart + 300);
  EXPECT_EQ(keyboard.fired().size(), 1u);
  keyboard.tap(XK_Super_R, kStart + 450);  // the fourth pairs with the third
  EXPECT_EQ(keyboard.fired().size(), 2u);
}

TEST(DoubleTap, WithShiftHeldNothingFiresAndThePendingPressIsForgotten) {
  Keyboard keyboard(kDefaults);
  keyboard.tap(XK_Super_R, kStart);
  keyboard.at(kStart + 100);
  keyboard.down(XK_Shift_L);  // another modifier: the pending press goes
  keyboard.tap(XK_Super_R, kStart + 150);
  keyboard.tap(XK_Super_R, kStart + 250);
  keyboard.at(kStart + 320);
  keyboard.up(XK_Shift_L);
  EXPECT_TRUE(keyboard.fired().empty());
  // Shift released: the next press is a first press again.
  keyboard.tap(XK_Super_R, kStart + 400);
  keyboard.tap(XK_Super_R, kStart + 600);
  EXPECT_EQ(keyboard.fired().size(), 1u);
}

TEST(DoubleTap, HoldingAnotherModifierNeverTriggers) {
  // Alt held while the grab key (right Super) is tapped twice.
  Keyboard keyboard({kRightAltMask, kLeftControlMask});
  keyboard.at(kStart);
  keyboard.down(XK_Super_L);
  keyboard.tap(XK_Alt_R, kStart + 10);
  keyboard.tap(XK_Alt_R, kStart + 200);
  keyboard.at(kStart + 300);
  keyboard.up(XK_Super_L);
  EXPECT_TRUE(keyboard.fired().empty());
}

TEST(DoubleTap, AnOrdinaryKeyBetweenCancels) {
  // Ctrl+C then Ctrl+V is copying and pasting, not a double tap of Ctrl.
  Keyboard keyboard(kDefaults);
  keyboard.at(kStart);
  keyboard.down(XK_Control_L);
  keyboard.at(kStart + 40);
  keyboard.down(XK_c);
  keyboard.up(XK_c);
  keyboard.up(XK_Control_L);
  keyboard.at(kStart + 200);
  keyboard.down(XK_Control_L);
  keyboard.at(kStart + 240);
  keyboard.down(XK_v);
  keyboard.up(XK_v);
  keyboard.up(XK_Control_L);
  EXPECT_TRUE(keyboard.fired().empty());
  // A letter typed between two taps cancels too; Caps Lock does not.
  keyboard.tap(XK_Super_R, kStart + 1000);
  keyboard.tap(XK_a, kStart + 1100);
  keyboard.tap(XK_Super_R, kStart + 1200);
  EXPECT_TRUE(keyboard.fired().empty());
  keyboard.tap(XK_Caps_Lock, kStart + 1300);
  keyboard.tap(XK_Super_R, kStart + 1400);
  EXPECT_EQ(keyboard.fired().size(), 1u);
}

TEST(DoubleTap, TheTwoShiftKeysAreTwoKeys) {
  // Right Shift held, left Shift tapped: both bits, so no press of one alone.
  TapDetector detector({kLeftShiftMask});
  EXPECT_EQ(detector.on_flags(0x4, kStart), std::nullopt);
  EXPECT_EQ(detector.on_flags(0x6, kStart + 10), std::nullopt);
  EXPECT_EQ(detector.on_flags(0x4, kStart + 20), std::nullopt);
  EXPECT_EQ(detector.on_flags(0x6, kStart + 100), std::nullopt);
}

TEST(DoubleTap, AClockThatWentBackCountsAsNoTimeAtAll) {
  TapDetector detector({kRightSuperMask});
  EXPECT_EQ(detector.on_flags(kRightSuperMask, kStart), std::nullopt);
  EXPECT_EQ(detector.on_flags(0, kStart + 50), std::nullopt);
  EXPECT_EQ(detector.on_flags(kRightSuperMask, kStart - 5000), kRightSuperMask);
}

TEST(DoubleTap, ModifierKeysOfTheKeyboard) {
  EXPECT_EQ(modifier_bit(XK_Super_R), kRightSuperMask);
  EXPECT_EQ(modifier_bit(XK_Control_L), kLeftControlMask);
  EXPECT_EQ(modifier_bit(XK_Control_R), platform::kRightControlMask);
  EXPECT_EQ(modifier_bit(XK_Alt_R), kRightAltMask);
  EXPECT_EQ(modifier_bit(XK_ISO_Level3_Shift), kRightAltMask);
  EXPECT_EQ(modifier_bit(XK_Super_L), platform::kLeftSuperMask);
  EXPECT_EQ(modifier_bit(XK_a), std::nullopt);
  EXPECT_EQ(modifier_bit(XK_Caps_Lock), std::nullopt);
  EXPECT_TRUE(is_lock_key(XK_Num_Lock));
  EXPECT_FALSE(is_lock_key(XK_Return));
}

}  // namespace
}  // namespace vorn::shell
