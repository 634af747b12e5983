/*
 * Copies the text and replaces control characters byte by byte, matching C1 controls and line or
 * paragraph separators by their UTF-8 bytes.
 */
#include "base/text/one_line.h"

namespace vorn {

std::string on_one_line(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); i++) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x20 || c == 0x7f) {
      out[i] = ' ';
    } else if (c == 0xc2 && i + 1 < out.size() &&
               static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(out[i + 1]) <= 0x9f) {
      // The two- or three-byte sequence shrinks to one blank, so the loop re-reads out.size() and
      // resumes after that blank.
      out.replace(i, 2, " ");  // U+0080 to U+009F
    } else if (c == 0xe2 && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(out[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(out[i + 2]) == 0xa9)) {
      out.replace(i, 3, " ");  // U+2028, U+2029
    }
  }
  return out;
}

}  // namespace vorn
