// Synthetic keystrokes through the XTest extension, as if typed on the
// keyboard: they go to whatever window has the keyboard focus. Each call
// opens a connection of its own to the display, so any thread may call.
// Thread-safe.
#pragma once

#include <string>

#include "platform/input/key_sender.h"

namespace vorn::shell {

class XTestKeySender : public platform::KeySender {
 public:
  // `display`: the X display's name (empty: $DISPLAY).
  explicit XTestKeySender(std::string display) : display_(std::move(display)) {}
  bool post(const platform::KeyStroke& stroke) override;
  // The class of the active window (_NET_ACTIVE_WINDOW where a window manager
  // names one), else of the nearest window holding a class at or above the
  // input focus.
  std::optional<std::string> focused_window_class() override;
  // The program that made the window keys go to now (x_key_window).
  std::optional<platform::ClientId> focused_client() override;

 private:
  std::string display_;
};

}  // namespace vorn::shell
