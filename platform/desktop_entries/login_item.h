// Opening Vorn when the person logs in to the desktop. On Linux the login
// item is an XDG autostart entry, "app.vorn.desktop.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), which the
// desktop's session starts at login and its settings can switch off.
//
// Implementations: the autostart entry (below) and a double
// (fake_login_item.h). Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace vorn::platform {

inline constexpr const char* kAutostartEntryName = "app.vorn.desktop.desktop";

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Whether Vorn opens at login.
  virtual bool enabled() = 0;
  // Failures are not reported: `enabled` tells what holds afterwards.
  virtual void register_item() = 0;
  virtual void unregister_item() = 0;
};

// The entry in `autostart_dir`, starting the program at `exe_path`. It is on
// while the file exists and neither `Hidden=true` nor
// `X-GNOME-Autostart-enabled=false` (how desktops switch an entry off
// without removing it) is in it. Registering writes it whole (the folder
// made 0700 when missing); unregistering removes it. An empty folder (no
// home, or the program's path unknown) gives an item that is never on.
class AutostartLoginItem : public LoginItem {
 public:
  AutostartLoginItem(std::string autostart_dir, std::string exe_path)
      : dir_(std::move(autostart_dir)), exe_(std::move(exe_path)) {}
  bool enabled() override;
  void register_item() override;
  void unregister_item() override;

 private:
  std::string dir_;
  std::string exe_;
};

// The entry's text for the program at `exe_path`.
std::string autostart_entry(const std::string& exe_path);

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart); none without a home.
std::optional<std::string> autostart_dir();

}  // namespace vorn::platform
