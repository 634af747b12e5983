#include "platform/input/tap_keys.h"

#include <array>

#include "platform/wording/os_words.h"

namespace vorn::platform {
namespace {

struct TapKeyRow {
  std::string_view name;
  uint64_t mask;
  std::string_view mac_label;  // as the system writes it; shown through os_words
};

// fn is not among them: the keyboard handles it itself and no X11 client
// ever sees it, so it could never be double-tapped.
constexpr std::array<TapKeyRow, 4> kTapKeys = {{
    {"right-command", kRightSuperMask, "right \u2318"},
    {"left-control", kLeftControlMask, "left \u2303"},
    {"right-control", kRightControlMask, "right \u2303"},
    {"right-option", kRightAltMask, "right \u2325"},
}};

}  // namespace

std::optional<uint64_t> modifier_mask(std::string_view name) {
  for (const TapKeyRow& row : kTapKeys)
    if (row.name == name) return row.mask;
  return std::nullopt;
}

TapKeys choose_tap_keys(std::optional<std::string_view> grab, std::optional<std::string_view> drop) {
  TapKeys keys;
  if (grab)
    if (std::optional<uint64_t> mask = modifier_mask(*grab)) keys.grab = *mask;
  if (drop)
    if (std::optional<uint64_t> mask = modifier_mask(*drop)) keys.drop = *mask;
  if (keys.grab == keys.drop) keys.drop = keys.grab == kLeftControlMask ? kRightSuperMask : kLeftControlMask;
  return keys;
}

std::string tap_key_label(uint64_t mask) {
  for (const TapKeyRow& row : kTapKeys)
    if (row.mask == mask) return key_label(row.mac_label);
  return "a modifier";
}

std::string tap_hint_text(std::string_view item, uint64_t mask) {
  return std::string(item) + "   \u00b7   double-tap " + tap_key_label(mask);
}

}  // namespace vorn::platform
