// Synthetic keystrokes into whatever window has the keyboard focus, the way a
// person would type them (on X11 through the XTest extension), and the paste
// keys: Ctrl+V, or Ctrl+Shift+V where the focused window is a terminal (whose
// Ctrl+V is a key of its own).
//
// Implementations: XTest (shell/clipboard/xtest_key_sender.h) and a recording
// double (fake_key_sender.h). Thread-safe; never call from the thread that
// runs the desktop's main loop when the focused window may be one of ours
// (the keys would wait for that loop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/clipboard.h"

namespace vorn::platform {

// The X11 keysym of the V key.
inline constexpr uint32_t kKeysymV = 0x76;

// One keystroke: the key (an X11 keysym) pressed and released while the
// modifiers are held.
struct KeyStroke {
  uint32_t keysym = 0;
  bool ctrl = false;
  bool shift = false;
  bool operator==(const KeyStroke&) const = default;
};

class KeySender {
 public:
  virtual ~KeySender() = default;
  // Presses and releases the keystroke. False when its events could not be
  // made (no display, no XTest, the key is not on the keyboard); an event the
  // receiving program ignores is not noticed.
  virtual bool post(const KeyStroke& stroke) = 0;
  // The class of the window with the keyboard focus (the second word of
  // WM_CLASS, e.g. "Gnome-terminal"); none when it cannot be read.
  virtual std::optional<std::string> focused_window_class() = 0;
  // The program whose window has the keyboard focus: the one the keys go to,
  // named as the clipboard names the programs that fetch from it. None when
  // no window has the focus or it cannot be read.
  virtual std::optional<ClientId> focused_client() = 0;
};

// The keystrokes of a paste, built fresh on each use.
std::vector<KeyStroke> paste_keys(bool terminal);

// Whether a window class names a terminal emulator (case does not matter).
bool is_terminal_class(std::string_view window_class);

// The paste keys for the window that has the focus now.
std::vector<KeyStroke> paste_keys_for(KeySender& keys);

// The paste keys for the focused window, posted in order without a pause; a
// stroke that cannot be made ends it. True when every stroke was posted.
bool post_paste_keys(KeySender& keys);

}  // namespace vorn::platform
