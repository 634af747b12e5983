// A KeySender that records the keystrokes it was asked to post, with a window
// class and a program to report as focused and a switch that makes every post
// fail.
// Thread-safe.
#pragma once

#include <functional>
#include <mutex>

#include "platform/input/key_sender.h"

namespace vorn::platform {

// The program a RecordingKeySender reports as holding the focus at first.
inline constexpr ClientId kFocusedClient = 0x1400000;

class RecordingKeySender : public KeySender {
 public:
  bool post(const KeyStroke& stroke) override;
  std::optional<std::string> focused_window_class() override;
  std::optional<ClientId> focused_client() override;

  void set_focused_class(std::optional<std::string> window_class);
  // kFocusedClient until set.
  void set_focused_client(std::optional<ClientId> client);
  void fail_posts(bool fail);
  // Runs at each post, before it is recorded (a test's program reading the
  // clipboard the way the pasting program would).
  void on_post(std::function<void(const KeyStroke&)> hook);
  std::vector<KeyStroke> posted() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> focused_;
  std::optional<ClientId> focused_client_ = kFocusedClient;
  bool fail_ = false;
  std::function<void(const KeyStroke&)> hook_;
  std::vector<KeyStroke> posted_;
};

}  // namespace vorn::platform
