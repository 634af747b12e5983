// The Linux wording of the keys and places the system's texts name the macOS
// way ("⌘⇧K", "⌘V", "right ⌘", "System Settings"), read from the one table the
// application and its front end share (platform/wording/os_words.json, carried in the
// program). The texts around them stay the system's own. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vorn::platform {

// The Linux label of a key written with macOS symbols ("⌘⇧K" gives
// "Super+Shift+K"); a text the table does not know is given back as it is.
std::string key_label(std::string_view mac_text);

// The Linux name of a place ("this Mac" gives "your computer"); unknown
// names are given back as they are.
std::string place_name(std::string_view mac_text);

// A fixed text of the system with every key and place of the table in it
// replaced by its Linux wording, longest first ("Press ⌘V to attach it" gives
// "Press Ctrl+V to attach it"). Meant for the system's own texts, before any
// outside text (a title, a name) is filled in.
std::string linux_wording(std::string_view system_text);

}  // namespace vorn::platform
