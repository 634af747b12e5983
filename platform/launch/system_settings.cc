/*
 * Orders each desktop's settings command for a pane so that those of the running desktop come
 * first, then starts the first whose program is on PATH. DesktopSystemSettings::open reads
 * XDG_CURRENT_DESKTOP, takes the ordered list from settings_commands, skips programs find_on_path
 * cannot find, and stops at the first spawn_detached that succeeds.
 */
#include "platform/launch/system_settings.h"

#include <array>
#include <cstdlib>

#include "platform/launch/terminal_launcher.h"
#include "platform/system/quiet_spawn.h"

namespace vorn::platform {
namespace {

struct DesktopPanes {
  std::string_view desktop;  // a name XDG_CURRENT_DESKTOP holds
  std::vector<std::string> accessibility;
  std::vector<std::string> notifications;
};

const std::array<DesktopPanes, 5>& desktop_panes() {
  static const std::array<DesktopPanes, 5> panes = {{
      {"GNOME", {"gnome-control-center", "universal-access"}, {"gnome-control-center", "notifications"}},
      {"KDE", {"systemsettings", "kcm_access"}, {"systemsettings", "kcm_notifications"}},
      {"XFCE", {"xfce4-accessibility-settings"}, {"xfce4-notifyd-config"}},
      {"X-Cinnamon", {"cinnamon-settings", "universal-access"}, {"cinnamon-settings", "notifications"}},
      {"MATE", {"mate-at-properties"}, {"mate-notification-properties"}},
  }};
  return panes;
}

// Splits `current` on ':' and compares each piece exactly: "ubuntu:GNOME" names "GNOME", but
// "GNOME-Flashback" does not. Looping while start <= size also checks a trailing empty piece; an
// empty `current` yields one empty piece, which matches no desktop in the table.
bool names_desktop(std::string_view current, std::string_view desktop) {
  size_t start = 0;
  while (start <= current.size()) {
    size_t end = current.find(':', start);
    if (end == std::string_view::npos) end = current.size();
    if (current.substr(start, end - start) == desktop) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<std::vector<std::string>> settings_commands(SettingsPane pane,
                                                        std::string_view current_desktop) {
  std::vector<std::vector<std::string>> first, rest;
  for (const DesktopPanes& d : desktop_panes()) {
    const std::vector<std::string>& command =
        pane == SettingsPane::kAccessibility ? d.accessibility : d.notifications;
    (names_desktop(current_desktop, d.desktop) ? first : rest).push_back(command);
  }
  // Each group keeps the table's order, so every table entry appears exactly once.
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

bool DesktopSystemSettings::open(SettingsPane pane) {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  for (const std::vector<std::string>& command : settings_commands(pane, current ? current : "")) {
    if (!find_on_path(command[0])) continue;
    if (spawn_detached(command)) return true;
  }
  return false;
}

}  // namespace vorn::platform
