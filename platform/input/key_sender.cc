#include "platform/input/key_sender.h"

#include <array>

namespace vorn::platform {

std::vector<KeyStroke> paste_keys(bool terminal) {
  return {KeyStroke{.keysym = kKeysymV, .ctrl = true, .shift = terminal}};
}

bool is_terminal_class(std::string_view window_class) {
  std::string lower;
  for (char c : window_class) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // Pieces of the classes terminal emulators give their windows: "term"
  // covers XTerm, Gnome-terminal, Xfce4-terminal, Terminator, WezTerm and
  // the like; the others are named one by one.
  static constexpr std::array<std::string_view, 12> names = {
      "term",  "konsole", "rxvt",  "alacritty", "kitty",  "tilix",
      "guake", "tilda",   "yakuake", "foot",    "st-256color", "sakura"};
  for (std::string_view name : names) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

std::vector<KeyStroke> paste_keys_for(KeySender& keys) {
  std::optional<std::string> focused = keys.focused_window_class();
  return paste_keys(focused && is_terminal_class(*focused));
}

bool post_paste_keys(KeySender& keys) {
  for (const KeyStroke& stroke : paste_keys_for(keys)) {
    if (!keys.post(stroke)) return false;
  }
  return true;
}

}  // namespace vorn::platform
