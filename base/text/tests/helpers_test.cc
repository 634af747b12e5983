#include <gtest/gtest.h>

#include "base/text/ids.h"
#include "base/text/utf8.h"

namespace vorn {
namespace {

TEST(TeamCode, Table) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"bcdfgh", true},
      {"  BCDFGH \n", true},
      {"\u3000xyz234\u3000", true},  // Unicode white space around it
      {"bcdfg1", false},             // 1 is not in the alphabet
      {"bcdfghj", false},            // seven characters
      {"bcdfgé", false},             // non-ASCII letter
      {"bcd fg", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_team_code(c.text), c.want) << c.text;
}

TEST(TrimHyphens, Table) {
  EXPECT_EQ(trim_hyphens("--a-b--"), "a-b");
  EXPECT_EQ(trim_hyphens("----"), "");
  EXPECT_EQ(trim_hyphens("abc"), "abc");
}

TEST(RandomBytes, SixteenDistinct) {
  auto a = random_bytes();
  auto b = random_bytes();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(hex_lower(a->data(), a->size()).size(), 32u);
}

TEST(Utf8, CountsCharactersNotBytes) {
  EXPECT_EQ(char_count("héllo"), 5u);
  EXPECT_EQ(char_count("日本語"), 3u);
  EXPECT_EQ(clip_chars("abcdef", 4), "abc\u2026");
  EXPECT_EQ(clip_chars("日本語", 3), "日本語");
  EXPECT_EQ(clip_chars("日本語です", 3), "日本\u2026");
  EXPECT_EQ(last_chars("日本語です", 2), "です");
  EXPECT_EQ(collapse_spaces("  a \u00a0 b\n\nc "), "a b c");
  EXPECT_EQ(trim_unicode("\u3000 x y \u2028"), "x y");
  for (std::string_view text : {"", "  ", "a", " a b\u00a0c \n", "日本 語\u3000です"})
    EXPECT_EQ(count_words(text), split_words(text).size()) << text;
  EXPECT_EQ(count_words("a b c d e", 3), 3u);
}

// A cut through a word leaves the word out: a credential cut in two keeps
// a piece no longer of its shape.
TEST(Utf8, FirstCharsWholeWords) {
  struct Case {
    std::string_view text;
    size_t n;
    std::string_view kept;
  } cases[] = {
      {"rotate ghp_abcdefgh now", 12, "rotate"},       // inside the second word
      {"rotate ghp_abcdefgh now", 7, "rotate "},       // right after the blank
      {"rotate ghp_abcdefgh now", 6, "rotate"},        // right before it
      {"rotate  \t ghp_abcdefgh", 14, "rotate"},       // a run of white space
      {"rotate ghp_abcdefgh now", 40, "rotate ghp_abcdefgh now"},
      {"ghp_abcdefghijklmnop", 8, "ghp_abcd"},          // a first word longer than n
      {"  ghp_abcdefghijklmnop", 8, "  ghp_ab"},        // white space only before it
      {"日本　語です", 4, "日本"},  // ideographic space
      {"", 3, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(first_chars_whole_words(c.text, c.n), c.kept) << c.text << " " << c.n;
}

// Trimming from the end sees the same characters as decoding from the start,
// stray and truncated sequences included.
TEST(Utf8, TrimEndAroundInvalidBytes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"x \u3000\u2028\t", "x"},
      {"x\x80 ", "x\x80"},
      {"\xe3\x80 ", "\xe3\x80"},
      {"\xe3\x80\x80", ""},
      {"a\xf0\x80\x80\x80  ", "a\xf0\x80\x80\x80"},
      {"\x80\x80\x80\x80\x80 \n", "\x80\x80\x80\x80\x80"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_end(c.in), c.want) << c.in;
}

TEST(Utf8, InvalidBytesNeverFatal) {
  std::string bad = "ok\xff\xfe" "end\xe2\x82";
  EXPECT_FALSE(is_valid_utf8(bad));
  std::string fixed = sanitize_utf8(bad);
  EXPECT_TRUE(is_valid_utf8(fixed));
  EXPECT_EQ(fixed, "ok\uFFFD\uFFFDend\uFFFD\uFFFD");
  EXPECT_EQ(char_count(bad), 9u);
  EXPECT_TRUE(is_valid_utf8("\uFFFD real replacement"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
}

}  // namespace
}  // namespace vorn
