// A second, independent reading of what strict JSON is, for the fuzz targets
// to judge the project's own readers against: RFC 8259 text (one value,
// white space around it, nothing else), a UTF-8 byte-order mark allowed at
// the very start, strings of well-formed UTF-8 without raw control
// characters and without lone surrogate escapes, numbers that are finite as
// doubles, and nesting no deeper than the JSON reader's limit. Written
// without the JSON library on purpose: a fault of the library must not be a
// fault of the judge too. Pure and thread-safe.
#pragma once

#include <string_view>

namespace vorn::fuzz {

// Whether the text is one strict JSON document.
bool is_strict_json(std::string_view text);

// Whether the text is one strict JSON object (a document whose value is an object).
bool is_strict_json_object(std::string_view text);

}  // namespace vorn::fuzz
