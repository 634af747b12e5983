// Reading a record another program sends as JSON: an object of a few known
// members (or whatever other document the caller accepts). Thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/json/json_util.h"

namespace vorn {

// When the document is an object, only its top-level `members` are kept (the
// values of others are dropped as they are read) and one of them given twice
// refuses the whole document (the parser would otherwise keep the last
// silently). Other documents parse as parse_json does (a NUL byte refused too).
std::optional<json> parse_json_record(std::string_view text, std::span<const std::string_view> members);

}  // namespace vorn
