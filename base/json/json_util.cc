/*
 * Wraps nlohmann::json so that no call throws. parse_json and is_json refuse NUL bytes and nesting
 * past kMaxJsonDepth before the library reads the text. The dump functions replace invalid UTF-8.
 * The typed accessors all go through json_member and give none on any type mismatch.
 */
#include "base/json/json_util.h"

#include <cmath>
#include <limits>

namespace vorn {

namespace {

// The deepest nesting of arrays and objects, brackets inside strings not
// counted. Stops counting once past the limit.
int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (in_string) {
      // The byte after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\')
        i++;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // Returns as soon as the limit is passed, since the exact depth no longer matters.
      if (deepest > kMaxJsonDepth) return deepest;
    } else if (c == ']' || c == '}') {
      // Unbalanced closers can drive depth negative. Refusing such text is left to the parser.
      depth--;
    }
  }
  return deepest;
}

}  // namespace

bool json_text_has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::optional<json> parse_json(std::string_view text) {
  if (json_text_has_nul(text)) return std::nullopt;
  // The parser itself is iterative; the limit keeps later recursive walks
  // (dumping, readers) off deep input. Measured beforehand rather than with a
  // parser callback, which made every parse several times slower.
  if (nesting_depth(text) > kMaxJsonDepth) return std::nullopt;
  json v = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

bool is_json(std::string_view text) {
  if (json_text_has_nul(text) || nesting_depth(text) > kMaxJsonDepth) return false;
  return json::accept(text.begin(), text.end());
}

std::string json_dump(const json& v) {
  // The replace handler writes invalid UTF-8 as U+FFFD: "bad\xff" dumps as "bad" followed by
  // U+FFFD.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string json_dump(const ordered_json& v) {
  return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string json_dump_pretty(const json& v) {
  return v.dump(2, ' ', false, json::error_handler_t::replace);
}

const json* json_member(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end()) return nullptr;
  return &*it;
}

std::optional<std::string> json_string(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  // Returns a copy of the string.
  return m->get_ref<const std::string&>();
}

std::optional<std::string_view> json_string_view(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  // The view points into `v` and is valid only while that member lives unchanged.
  return std::string_view(m->get_ref<const std::string&>());
}

std::optional<int64_t> json_int(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  if (!m) return std::nullopt;
  if (m->is_number_integer()) {
    if (m->is_number_unsigned()) {
      uint64_t u = m->get<uint64_t>();
      // Unsigned values above INT64_MAX, such as 18446744073709551615, give none.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    return m->get<int64_t>();
  }
  if (m->is_number_float()) {
    double d = m->get<double>();
    // Floats are truncated toward zero, so 2.5 gives 2. The ±9.2e18 bounds stay inside the int64
    // range.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> json_number(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  if (!m || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

std::optional<bool> json_bool(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

}  // namespace vorn
