// The tray menu's items: what each says, whether it can be chosen, the key
// combination shown beside it and the check mark. Built once at launch from
// the two tap keys; the hint items name them. Pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/input/tap_keys.h"

namespace vorn::shell {

struct TrayItem {
  std::string id;  // "open", "pick", "grab_hint", "drop_hint", "at_login", "quit"
  std::string text;
  bool enabled = true;
  bool check = false;  // a check item; its mark starts at `checked`
  bool checked = false;
};

// The six items in menu order, without separators. `at_login` is the login
// item's state at launch.
std::vector<TrayItem> tray_items(platform::TapKeys keys, bool at_login);

// What choosing an item does.
enum class TrayAction { kOpenHome, kPick, kToggleLogin, kQuit, kNothing };
TrayAction tray_action(std::string_view id);

}  // namespace vorn::shell
