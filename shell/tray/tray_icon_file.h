// The tray icon's image (Vorn's mark, carried in the program) as a file a
// tray host can read: written into the application's folder under the
// person's runtime folder (private to them, gone at logout). Main thread.
#pragma once

#include <optional>
#include <string>

namespace vorn::shell {

// The path of the written image; none when it could not be written.
std::optional<std::string> write_tray_icon();

}  // namespace vorn::shell
