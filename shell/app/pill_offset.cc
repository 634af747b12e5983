#include "shell/app/pill_offset.h"

#include <charconv>
#include <cctype>
#include <cmath>

namespace vorn::shell {
namespace {

// A whole decimal number: optional sign, digits with an optional fraction and
// exponent. No surrounding blanks, no hexadecimal, no "inf" or "nan".
std::optional<double> whole_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.')) {
    return std::nullopt;
  }
  double value = 0;
  const char* first = s.data() + (s.front() == '+' ? 1 : 0);
  const char* last = s.data() + s.size();
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<PillOffset> parse_pill_offset(std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<double> x = whole_number(text.substr(0, comma));
  std::optional<double> y = whole_number(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return PillOffset{*x, *y};
}

}  // namespace vorn::shell
