// The login item at launch: Vorn offers to open at login by registering the
// item itself, once. Once it was registered (or found registered), a marker
// file in the data folder remembers it, and the item is never registered
// again: a person who switched opening at login off keeps it off.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop_entries/login_item.h"

namespace vorn::shell {

// The marker file's name in the data folder.
inline constexpr const char* kLoginItemOfferedMarker = "login_item_offered";

// The launch thread's one pass: with `may_register` and no marker yet,
// registers the item when it is off, then writes the marker (only when the
// item is on afterwards, so a refused registration is offered again at the
// next launch). Nothing without a data folder. Failures are dropped.
void update_login_item(platform::LoginItem& item, const std::optional<std::string>& data_dir,
                       bool may_register);

}  // namespace vorn::shell
