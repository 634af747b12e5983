// How an argument that has the wrong type is described in a rejection: the
// wording of the JSON reader the front end's calls were first decoded with,
// so that the texts the front end can receive stay the same ("invalid type:
// string \"yes\", expected a boolean"). Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/json/json_util.h"

namespace vorn::commands {

// The value as the reader names it: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"yes\"", "sequence", "map".
std::string describe_unexpected_value(const json& value);

// A double in the reader's shortest form: "1.0", "0.001", "1e20", "1.5e-7",
// "-0.0"; "NaN" and "inf" never come from JSON.
std::string reader_float_text(double value);

// A text between double quotes with the reader's escapes: \" \\ \n \r \t \0,
// and \u{hex} for control, format, separator, private-use, unassigned and
// combining characters; everything else as it is.
std::string reader_quoted(std::string_view text);

}  // namespace vorn::commands
