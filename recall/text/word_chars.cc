/*
 * Decides which code points are word characters and rewrites titles so that only those and spaces
 * survive.
 */
#include "recall/text/word_chars.h"

#include <unicode/uchar.h>

#include "base/text/utf8.h"

namespace vorn {

bool is_word_char(char32_t c) {
  // ASCII is decided by range, so '_' and other punctuation fail without asking ICU.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  UChar32 u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  int8_t cat = u_charType(u);
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

std::string hyphenate_non_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t at = i;
    char32_t c = utf8_next(text, i);
    // Each other character becomes one hyphen, whatever its byte length: "a.b c" gives "a-b c".
    if (c == ' ' || is_word_char(c))
      out.append(text.substr(at, i - at));
    else
      out += '-';
  }
  return out;
}

}  // namespace vorn
