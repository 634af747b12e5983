// Quoting a text for a POSIX shell: the text between single quotes, each
// single quote inside written as '\'' (close, escaped quote, reopen). The
// shell then receives the text unchanged, whatever it holds (blanks, $, `,
// quotes, line feeds). For command strings that another program runs through
// `sh -c` (the coding agent's hook command, the relay script). Pure.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

std::string shell_quote(std::string_view text);

}  // namespace vorn
