// Reading JSON that other programs wrote imperfectly, keeping what can be
// kept: bytes that are not UTF-8 and lone UTF-16 surrogate escapes ("\ud83d"
// alone, what a JavaScript slice through an emoji writes) become U+FFFD, as a
// text reading of the file would show them, instead of making the whole
// value unreadable. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/json_util.h"

namespace vorn {

// The text with every byte that is not part of a UTF-8 character replaced by
// U+FFFD and every "\uXXXX" escape of a surrogate that is not part of a
// high-low pair replaced by "\ufffd"; none when there is nothing to replace.
// Nothing else changes: a text that was not JSON stays not JSON.
std::optional<std::string> repair_json_text(std::string_view text);

// parse_json, and when that fails, parse_json of the repaired text. Valid
// JSON costs nothing more than parse_json.
std::optional<json> parse_json_lossy(std::string_view text);

}  // namespace vorn
