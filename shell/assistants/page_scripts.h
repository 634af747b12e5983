// The assistant window's page scripts, carried in the program (the .js files
// beside this header), and the small scripts the window runs. Texts put into
// a script always go in as JSON string literals, so no page text, address or
// handover can ever run as script. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vorn::shell {

// The name of the capture channel's message handler and of the script world
// the capture script runs in (apart from the page's own scripts).
inline constexpr const char* kCaptureChannel = "vornCapture";
inline constexpr const char* kCaptureWorld = "vorn-capture";

// The text as a double-quoted JavaScript string literal.
std::string js_string_literal(std::string_view text);

// The capture script for an assistant id.
std::string capture_script(std::string_view assistant_id);
// The sign-in popup shim, run in the page's own world.
std::string_view popup_shim_script();
// The carry script for a text.
std::string carry_script(std::string_view text);

}  // namespace vorn::shell
