// The double tap: one modifier key pressed alone twice within 450 ms grabs
// the conversation (the grab key) or puts the last grab back (the drop key).
// Key presses and releases come in raw, from every application (the X
// server's raw input events); this turns them into the held modifier keys
// and those into taps. Not thread-safe: the main thread feeds it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/input/tap_keys.h"

namespace vorn::shell {

// Less than this between two presses of the same key is a double tap.
inline constexpr int64_t kDoubleTapMs = 450;

// The modifier bit of an X keysym (Control_L, Shift_R, Super_R, Alt_R, …);
// none for a key that is no modifier. The right Alt key counts whether the
// layout calls it Alt_R or ISO_Level3_Shift (AltGr).
std::optional<uint64_t> modifier_bit(unsigned long keysym);

// Lock keys change no modifier a tap watches, and are no other key either.
bool is_lock_key(unsigned long keysym);

// The state machine over the held modifier bits.
class TapDetector {
 public:
  // The watched masks in order: the grab key's, then the drop key's.
  explicit TapDetector(std::vector<uint64_t> watched) : watched_(std::move(watched)) {}

  // The held modifier bits changed to `flags` at `now_ms`. A press is a
  // watched mask newly held while no other modifier is. The same mask pressed
  // again less than 450 ms after its previous press is a double tap: its mask
  // is returned and the pending press forgotten. Any other press is
  // remembered; another modifier pressed or held forgets the pending press;
  // releasing keys leaves it.
  std::optional<uint64_t> on_flags(uint64_t flags, int64_t now_ms);

  // A key that is no modifier went down: the pending press is forgotten, so
  // Ctrl+C then Ctrl+V is never a double tap of Ctrl.
  void on_other_key();

 private:
  std::vector<uint64_t> watched_;
  uint64_t previous_ = 0;
  uint64_t last_mask_ = 0;  // 0: no pending press
  int64_t last_ms_ = 0;
};

// Raw key events in, double taps out: keeps which modifier keys are held (by
// key code, so the two Shift keys are told apart) and feeds the detector.
class DoubleTapInput {
 public:
  explicit DoubleTapInput(platform::TapKeys keys) : detector_({keys.grab, keys.drop}) {}

  // A key went down or up. Auto-repeated presses are to be left out by the caller.
  std::optional<uint64_t> key(unsigned keycode, unsigned long keysym, bool pressed, int64_t now_ms);

 private:
  TapDetector detector_;
  std::map<unsigned, uint64_t> held_;  // key code -> its modifier bit
};

}  // namespace vorn::shell
