// Opening a pane of the desktop's own settings for the person: accessibility
// (where the switch for assistive technologies is) and notifications. Each
// desktop has its own settings program; the one of the running desktop
// (XDG_CURRENT_DESKTOP) is tried first, then the others found on PATH.
//
// Implementations: the desktop's (below) and a recording double
// (fake_system_settings.h). Thread-safe; never waits for the settings window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

enum class SettingsPane { kAccessibility, kNotifications };

class SystemSettings {
 public:
  virtual ~SystemSettings() = default;
  // False when no settings program for the pane could be started.
  virtual bool open(SettingsPane pane) = 0;
};

// The command lines for a pane, those of `current_desktop` (the value of
// XDG_CURRENT_DESKTOP, names separated by ':') first.
std::vector<std::vector<std::string>> settings_commands(SettingsPane pane,
                                                        std::string_view current_desktop);

class DesktopSystemSettings : public SystemSettings {
 public:
  bool open(SettingsPane pane) override;
};

}  // namespace vorn::platform
