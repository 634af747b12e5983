// The modifier keys whose double tap grabs a conversation or puts the last
// one back: their names (the values of the settings `tap.grab` and
// `tap.drop`), their masks and their labels. A mask is one bit per physical
// modifier key, the same bits on every platform (on X11 the keys are Super_R,
// Control_L, Control_R and Alt_R). Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// One bit per modifier key.
inline constexpr uint64_t kLeftControlMask = 0x1;
inline constexpr uint64_t kLeftShiftMask = 0x2;
inline constexpr uint64_t kRightShiftMask = 0x4;
inline constexpr uint64_t kLeftSuperMask = 0x8;  // left ⌘
inline constexpr uint64_t kRightSuperMask = 0x10;  // right ⌘
inline constexpr uint64_t kLeftAltMask = 0x20;  // left ⌥
inline constexpr uint64_t kRightAltMask = 0x40;  // right ⌥
inline constexpr uint64_t kRightControlMask = 0x2000;
// Every modifier bit above.
inline constexpr uint64_t kAllModifierBits = 0x207f;

struct TapKeys {
  uint64_t grab = kRightSuperMask;
  uint64_t drop = kLeftControlMask;
  bool operator==(const TapKeys&) const = default;
};

// The mask of a tap-key name: "right-command", "left-control",
// "right-control" or "right-option", matched byte for byte; none for any
// other text ("fn" among them: X11 never sees that key).
std::optional<uint64_t> modifier_mask(std::string_view name);

// The two keys from the settings' values (absent when not set): an unknown
// or absent grab key is right ⌘ (right Super), an unknown or absent drop key
// left ⌃; when both come out the same, the drop key becomes left ⌃, or
// right ⌘ when the grab key is left ⌃.
TapKeys choose_tap_keys(std::optional<std::string_view> grab, std::optional<std::string_view> drop);

// The key's label as this build shows it ("right Super", "left Ctrl",
// "right Ctrl", "right Alt"); "a modifier" for any other mask.
std::string tap_key_label(uint64_t mask);

// "{item}   ·   double-tap {label}": the tray's hint for a key.
std::string tap_hint_text(std::string_view item, uint64_t mask);

}  // namespace vorn::platform
