// A value that goes on one line of a text another program reads (a title, an
// id, a project name in a tool's list): every line break and other control
// character becomes one blank, so the value can neither start a line of its
// own nor pass for the list's own structure. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// The text with each C0 control character (line feed, carriage return, tab
// …), DEL, C1 control character and Unicode line or paragraph separator
// replaced by one blank; malformed UTF-8 is kept as it is.
std::string on_one_line(std::string_view text);

}  // namespace vorn
