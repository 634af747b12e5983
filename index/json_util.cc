/*
 * Parses JSON without exceptions and refuses input nested deeper than kMaxJsonDepth. Dumping
 * replaces invalid UTF-8 instead of throwing. The accessors return none when the value is not an
 * object, the key is absent or the member has the wrong type.
 */
#include "index/json_util.h"

#include <cmath>
#include <limits>

namespace vorn {

std::optional<json> parse_json(std::string_view text) {
  // The parser itself is iterative; the guard keeps later recursive walks
  // (dumping, readers) off deep input. A refused value is dropped from the
  // result, so remember that it happened.
  bool too_deep = false;
  json::parser_callback_t guard = [&too_deep](int depth, json::parse_event_t, json&) {
    if (depth > kMaxJsonDepth) too_deep = true;
    // Once tripped, the guard refuses every later event, and the flag stays set even where the
    // parser would otherwise return a value.
    return !too_deep;
  };
  json v = json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/false);
  if (v.is_discarded() || too_deep) return std::nullopt;
  return v;
}

std::string json_dump(const json& v) {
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
  // Returns a copy, while json_string_view returns a view that lasts only as long as `v` lives
  // unchanged.
  return m->get_ref<const std::string&>();
}

std::optional<std::string_view> json_string_view(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return std::string_view(m->get_ref<const std::string&>());
}

std::optional<int64_t> json_int(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  if (!m) return std::nullopt;
  if (m->is_number_integer()) {
    if (m->is_number_unsigned()) {
      uint64_t u = m->get<uint64_t>();
      // Unsigned values above the int64_t maximum give none rather than wrapping.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    return m->get<int64_t>();
  }
  if (m->is_number_float()) {
    double d = m->get<double>();
    // The bounds sit just inside the int64_t range, so the cast is defined. Fractions are cut
    // toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> json_number(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  if (!m || !m->is_number()) return std::nullopt;
  // Integer members are accepted too and converted to double.
  return m->get<double>();
}

std::optional<bool> json_bool(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

}  // namespace vorn
