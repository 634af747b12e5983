/*
 * Builds the six tray items in menu order and maps a chosen item's id to its action; the two hint
 * items are built disabled and only show text naming their tap key.
 */
#include "shell/tray/tray_menu.h"

namespace vorn::shell {

std::vector<TrayItem> tray_items(platform::TapKeys keys, bool at_login) {
  return {
      {"open", "Open Vorn"},
      {"pick", "Pick up a conversation"},
      {"grab_hint", platform::tap_hint_text("Grab this conversation", keys.grab), false},
      {"drop_hint", platform::tap_hint_text("Put the last one back", keys.drop), false},
      {"at_login", "Open at login", true, true, at_login},
      {"quit", "Quit Vorn"},
  };
}

TrayAction tray_action(std::string_view id) {
  if (id == "open") return TrayAction::kOpenHome;
  if (id == "pick") return TrayAction::kPick;
  if (id == "at_login") return TrayAction::kToggleLogin;
  if (id == "quit") return TrayAction::kQuit;
  // Any other id does nothing, the two hint ids and an unknown one alike.
  return TrayAction::kNothing;
}

}  // namespace vorn::shell
