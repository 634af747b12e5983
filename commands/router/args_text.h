// Reading a call's argument text into the argument object. A call may carry a
// whole file as one string (the import sends an export of up to 200 MiB), so
// the text is read in place: each string is unescaped where it stands, and the
// longest string then takes over the text's own buffer. The arguments of a
// call so cost no more memory than the text it arrived as, where a general
// JSON reader would hold the text, its token buffers and a copy of every
// string at once.
//
// What is read is exactly what the JSON reader (base/json/json_util.h) reads:
// strict JSON, one value, surrounding white space, a UTF-8 byte-order mark
// at the start; nesting deeper than kMaxJsonDepth is refused. Strings must be
// valid UTF-8 with valid escapes (a \u escape of a lone surrogate is refused);
// values other than strings are handed to the JSON reader. Of a key given
// twice the last value counts. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/json/json_util.h"

namespace vorn::commands {

// The object the text holds; null when the text is not JSON or not an object
// (the router reads null as an object without keys). The text is consumed.
json read_args_text(std::string text);

// Whether the text is JSON, as the JSON reader accepts it; an object is
// checked without taking memory for its strings.
bool is_json_text(std::string_view text);

}  // namespace vorn::commands
