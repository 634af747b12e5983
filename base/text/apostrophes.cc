/*
 * Copies the text in one pass, writing one plain ' for each three-byte U+2019, so the result never
 * outgrows the input size reserved.
 */
#include "base/text/apostrophes.h"

namespace vorn {

std::string straighten_apostrophes(std::string_view text) {
  constexpr std::string_view kCurly = "\xE2\x80\x99";  // U+2019 in UTF-8
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(kCurly); at != std::string_view::npos; at = text.find(kCurly, from)) {
    out.append(text, from, at - from);
    out.push_back('\'');
    from = at + kCurly.size();
  }
  out.append(text, from);
  return out;
}

}  // namespace vorn
