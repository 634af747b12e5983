/*
 * Checks which characters of several scripts count as word characters.
 */
#include "recall/text/word_chars.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(WordChars, LettersAndNumbersOfAnyScript) {
  // The unary plus prints the failing code point as a number.
  for (char32_t c : {U'a', U'Z', U'7', U'é', U'ß', U'日', U'٣', U'Ⅻ', U'½'})
    EXPECT_TRUE(is_word_char(c)) << +c;
  for (char32_t c : {U' ', U'-', U'_', U'.', U'\u00a0', U'€', U'😀', U'\uFFFD'})
    EXPECT_FALSE(is_word_char(c)) << +c;
}

}  // namespace
}  // namespace vorn
