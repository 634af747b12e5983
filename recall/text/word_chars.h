// Which characters make up words when texts are cut into word keys or slugs:
// ASCII letters and digits, and any Unicode alphabetic or numeric character.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

bool is_word_char(char32_t c);

// The text with every character that is neither a word character nor a blank
// replaced by "-" (a malformed byte counts as one such character): the first
// step of names made from titles.
std::string hyphenate_non_words(std::string_view text);

}  // namespace vorn
