/*
 * Decodes the UTF-8 text one code point at a time and calls it blank only when each one draws
 * nothing.
 */
#include "recall/text/visible_text.h"

#include <unicode/uchar.h>

#include "base/text/utf8.h"

namespace vorn {

namespace {

// White-space and ignorable properties do not cover U+2800, so it is checked by value.
constexpr char32_t kBrailleBlank = 0x2800;

bool draws_nothing(char32_t c) {
  UChar32 u = static_cast<UChar32>(c);
  return c == kBrailleBlank || u_isUWhiteSpace(u) || u_charType(u) == U_CONTROL_CHAR ||
         u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

}  // namespace

bool shows_nothing(std::string_view text) {
  size_t i = 0;
  // An empty text never enters the loop and counts as blank.
  while (i < text.size())
    if (!draws_nothing(utf8_next(text, i))) return false;
  return true;
}

}  // namespace vorn
