#include "base/json/lossy_json.h"

#include <cstring>

#include "base/text/utf8.h"

namespace vorn {

namespace {

// The value of four hexadecimal digits at s[i]; -1 when they are not.
int hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + 4; k++) {
    char c = s[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool is_high(int v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low(int v) { return v >= 0xDC00 && v <= 0xDFFF; }

// The text with lone surrogate escapes replaced; none when it has none. An
// escaped backslash is passed over whole, so "\\ud83d" (a backslash, then
// the letters) is left alone.
std::optional<std::string> replace_lone_surrogates(std::string_view text) {
  std::optional<std::string> out;
  size_t copied = 0;  // text before this is in `out` (once there is one)
  const char* base = text.data();
  size_t i = 0;
  while (true) {
    const void* at = std::memchr(base + i, '\\', text.size() - i);
    if (!at) break;
    i = static_cast<size_t>(static_cast<const char*>(at) - base);
    if (i + 1 >= text.size()) break;
    if (text[i + 1] != 'u') {
      i += 2;  // "\\", "\"", "\n" and the like
      continue;
    }
    int v = hex4(text, i + 2);
    if (v < 0 || (!is_high(v) && !is_low(v))) {
      i += 2;
      continue;
    }
    if (is_high(v) && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
        is_low(hex4(text, i + 8))) {
      i += 12;  // a pair: one character
      continue;
    }
    if (!out) {
      out.emplace();
      out->reserve(text.size());
    }
    out->append(text.substr(copied, i - copied));
    out->append("\\ufffd");
    i += 6;
    copied = i;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<std::string> repair_json_text(std::string_view text) {
  std::optional<std::string> utf8;
  if (!is_valid_utf8(text)) {
    utf8 = sanitize_utf8(text);
    text = *utf8;
  }
  if (std::optional<std::string> escapes = replace_lone_surrogates(text)) return escapes;
  return utf8;
}

std::optional<json> parse_json_lossy(std::string_view text) {
  if (std::optional<json> v = parse_json(text)) return v;
  std::optional<std::string> repaired = repair_json_text(text);
  if (!repaired) return std::nullopt;
  return parse_json(*repaired);
}

}  // namespace vorn
