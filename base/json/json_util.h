// JSON reading and writing without exceptions. Parsing gives none for input
// that is not JSON (invalid UTF-8 and NUL bytes included); accessors check types, so a value
// of an unexpected shape reads as absent instead of throwing. Writing replaces
// invalid UTF-8 instead of failing. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Nesting deeper than this is refused: the values are walked recursively later.
inline constexpr int kMaxJsonDepth = 512;

// Parses a whole document; none when it is not JSON or nests too deep.
std::optional<json> parse_json(std::string_view text);

// Whether parse_json would read the text, without building the value.
bool is_json(std::string_view text);

// Whether the text holds a NUL byte. The JSON library takes one for the end
// of its input and reads what stands before it as the whole document; JSON
// has no place for one (in a string it must be escaped), so every reader of
// a document refuses such a text before the library sees it.
bool json_text_has_nul(std::string_view text);

// Compact text; object members in the container's order (byte order for json).
std::string json_dump(const json& v);
std::string json_dump(const ordered_json& v);
// Two-space indentation, for configuration files of other programs.
std::string json_dump_pretty(const json& v);

// Member accessors on an object: none when `v` is not an object, the member is
// missing or it has another type.
const json* json_member(const json& v, std::string_view key);
std::optional<std::string> json_string(const json& v, std::string_view key);
std::optional<std::string_view> json_string_view(const json& v, std::string_view key);
std::optional<int64_t> json_int(const json& v, std::string_view key);
std::optional<double> json_number(const json& v, std::string_view key);
std::optional<bool> json_bool(const json& v, std::string_view key);

}  // namespace vorn
