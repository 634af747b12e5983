// Which characters make up words when texts are cut into word keys or slugs:
// ASCII letters and digits, and any Unicode alphabetic or numeric character.
// Pure and thread-safe.
#pragma once

namespace vorn {

bool is_word_char(char32_t c);

}  // namespace vorn
