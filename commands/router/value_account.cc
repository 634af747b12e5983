#include "commands/router/value_account.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/text/utf8.h"

namespace vorn::commands {

namespace {

// Characters the reader writes as \u{…}: combining marks (grapheme
// extenders), and everything that is not printable: controls, format
// characters, surrogates, private use, unassigned, and separators other than
// the plain space.
bool needs_unicode_escape(char32_t c) {
  UChar32 u = static_cast<UChar32>(c);
  // This is checked before the category switch because combining marks such as U+0301 are
  // nonspacing marks, and the switch would leave them unescaped.
  if (u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(u)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      // U+00A0, the no-break space, lands here and is escaped; only U+0020 is not.
      return c != U' ';
    default:
      return false;
  }
}

}  // namespace

std::string reader_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // Printable ASCII goes straight through (the common case, kept cheap for long texts).
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\') {
      out += static_cast<char>(b);
      i++;
      continue;
    }
    // start keeps the character's first byte, because utf8_next moves i past the whole sequence
    // and the else branch copies the original bytes from start.
    size_t start = i;
    char32_t c = utf8_next(text, i);
    switch (c) {
      case U'\0':
        out += "\\0";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string reader_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) return out + "0.0";
  // The shortest digits that read back as the same double, and the decimal
  // exponent of the first one: value = 0.d1d2… × 10^kk.
  char buf[64];
  // Without a precision, to_chars yields the shortest digits that read back as the same double;
  // for example, 123.456 gives 1.23456e+02, so digits is 123456, kk is 3 and the second branch
  // writes 123.456.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return out + "0.0";
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // The '+' is skipped because from_chars does not accept a leading plus sign.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= value < 10^kk
  const int k = kk - length;    // value = digits × 10^k
  // For 1e15, digits is "1", kk is 16 and k is 15, giving a 1, fifteen zeros and then .0; 1e16 has
  // kk 17 and falls through to the exponent form.
  if (0 <= k && kk <= 16) {     // 1234e7 -> 12340000000.0
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {  // 1234e-2 -> 12.34
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (-5 < kk && kk <= 0) {  // 1234e-6 -> 0.001234
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {  // 1e30
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {  // 1234e30 -> 1.234e33
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string describe_unexpected_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    // Integers above the int64 range, such as 18446744073709551615, are held as unsigned.
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + reader_float_text(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + reader_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "unit value";
  }
}

}  // namespace vorn::commands
