// The one-time setup that runs when the event loop is ready: it wires the
// pieces of the application together in a fixed order. The order and its
// decisions live here, apart from the desktop, so a test can run them against
// a recording host; the desktop's host (shell/desktop) does each step.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/pill_offset.h"

namespace vorn::shell {

// The modifier keys whose double tap grabs a conversation or puts the last
// one back.
struct TapMasks {
  uint64_t grab = 0;
  uint64_t drop = 0;
  bool operator==(const TapMasks&) const = default;
};

class SetupHost {
 public:
  virtual ~SetupHost() = default;

  // Opens the index once (creating or migrating it) and drops the connection;
  // an index that cannot be used is told then, once.
  virtual void open_index_once() = 0;
  virtual bool window_exists(std::string_view label) = 0;
  // The pill on every workspace, then always on top.
  virtual void pin_pill() = 0;
  virtual bool running_from_disk_image() = 0;
  // Opens the installed copy or tells the person to install; waits for them.
  virtual void leave_disk_image() = 0;
  virtual void quit() = 0;
  // A setting's value; none when absent or when the index cannot be opened.
  virtual std::optional<std::string> read_setting(std::string_view key) = 0;
  virtual void store_pill_offset(PillOffset offset) = 0;
  virtual void read_notch_inset() = 0;
  virtual TapMasks read_tap_keys() = 0;
  // The tray menu and icon; an error when the menu or an item cannot be made
  // (a missing icon is not an error).
  virtual std::expected<void, std::string> build_tray(TapMasks keys) = 0;
  virtual void listen_assistant_conversation() = 0;
  virtual void hide_dock_icon() = 0;
  virtual void spawn_bridge() = 0;
  virtual void start_workers() = 0;
  virtual void show_first_window() = 0;
  virtual void listen_deep_links() = 0;
  virtual void register_picker_shortcut() = 0;
  virtual void install_double_tap(TapMasks keys) = 0;
  // The accessibility watcher, then the login-item thread.
  virtual void start_launch_threads(bool may_register_login_item) = 0;
};

// Runs the steps in order. An error (the tray menu could not be made) stops
// the process; from a disk image it quits after the first steps and succeeds.
std::expected<void, std::string> setup_app(SetupHost& host);

}  // namespace vorn::shell
