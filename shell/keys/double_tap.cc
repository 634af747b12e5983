/*
 * Turns raw X key events into double taps of the watched modifiers. DoubleTapInput maps each
 * keysym to a modifier bit, keeps held modifiers by key code and passes their combined bits to
 * TapDetector. TapDetector keeps the previous bits and at most one pending press, its mask and
 * time. Presses of other keys, lock keys excepted, clear that pending press.
 */
#include "shell/keys/double_tap.h"

#include <X11/keysym.h>

namespace vorn::shell {

std::optional<uint64_t> modifier_bit(unsigned long keysym) {
  switch (keysym) {
    case XK_Control_L: return platform::kLeftControlMask;
    case XK_Shift_L: return platform::kLeftShiftMask;
    case XK_Shift_R: return platform::kRightShiftMask;
    case XK_Super_L: return platform::kLeftSuperMask;
    case XK_Super_R: return platform::kRightSuperMask;
    // Left Alt and Meta share one bit; right Alt, Meta and ISO_Level3_Shift share another.
    case XK_Alt_L:
    case XK_Meta_L: return platform::kLeftAltMask;
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return platform::kRightAltMask;
    case XK_Control_R: return platform::kRightControlMask;
    default: return std::nullopt;
  }
}

bool is_lock_key(unsigned long keysym) {
  return keysym == XK_Caps_Lock || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock ||
         keysym == XK_Shift_Lock;
}

std::optional<uint64_t> TapDetector::on_flags(uint64_t flags, int64_t now_ms) {
  uint64_t old = previous_;
  previous_ = flags;
  // For example, a press at 1000 ms and another at 1300 ms give since = 300, which is below 450,
  // so it is a tap; a second press at 1500 ms gives 500 and becomes the new pending press instead.
  // A clock that did not advance counts as 0.
  int64_t since = last_mask_ != 0 && now_ms > last_ms_ ? now_ms - last_ms_ : 0;
  for (uint64_t mask : watched_) {
    // A press means the mask was not held before, is held now, and no other modifier bit is held.
    bool alone = (mask & old) == 0 && (mask & flags) != 0 && (flags & platform::kAllModifierBits & ~mask) == 0;
    if (!alone) continue;
    if (last_mask_ == mask && since < kDoubleTapMs) {
      last_mask_ = 0;
      last_ms_ = 0;
      return mask;
    }
    last_mask_ = mask;
    last_ms_ = now_ms;
    return std::nullopt;
  }
  // No watched press happened, but some modifier is held, so the pending press is dropped; pure
  // releases (flags with no modifier bits) keep it.
  if ((flags & platform::kAllModifierBits) != 0) {
    last_mask_ = 0;
    last_ms_ = 0;
  }
  return std::nullopt;
}

void TapDetector::on_other_key() {
  last_mask_ = 0;
  last_ms_ = 0;
}

std::optional<uint64_t> DoubleTapInput::key(unsigned keycode, unsigned long keysym, bool pressed,
                                            int64_t now_ms) {
  std::optional<uint64_t> bit = modifier_bit(keysym);
  if (!bit) {
    // Releases of ordinary keys change nothing.
    if (pressed && !is_lock_key(keysym)) detector_.on_other_key();
    return std::nullopt;
  }
  if (pressed) {
    // Keyed by code, so releasing one of two held keys that share a bit keeps that bit set through
    // the other.
    held_[keycode] = *bit;
  } else {
    held_.erase(keycode);
  }
  uint64_t flags = 0;
  for (const auto& [code, held_bit] : held_) flags |= held_bit;
  return detector_.on_flags(flags, now_ms);
}

}  // namespace vorn::shell
