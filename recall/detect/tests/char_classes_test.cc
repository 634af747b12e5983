// The one rule of where a token begins and ends, and the classes the
// detectors' patterns are built from: the predicates and the RE2 classes
// come from the same Unicode data and agree.
#include "recall/detect/char_classes.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "base/text/utf8.h"

namespace vorn::credential {
namespace {

TEST(TokenBoundary, WhereATokenBeginsAndEnds) {
  struct Row {
    const char* what;
    std::string before, after;  // the boundary is between them
    bool boundary;
  };
  std::vector<Row> rows = {
      {"two ASCII letters", "x", "g", false},
      {"a letter and a digit", "7", "g", false},
      {"a blank", " ", "g", true},
      {"an underscore", "_", "g", true},
      {"a hyphen", "-", "g", true},
      {"a quote", "\"", "g", true},
      {"a typographic quote", "\u201C", "g", true},
      {"a guillemet", "\u00AB", "g", true},
      {"a no-break space", "\u00A0", "g", true},
      {"a zero-width space", "\u200B", "g", true},
      {"a word joiner", "\u2060", "g", true},
      {"an ideographic full stop", "g", "\u3002", true},
      {"a Han letter", "\u94A5", "g", true},
      {"a Thai letter", "\u0E22", "g", true},
      {"an Arabic letter", "\u0628", "g", true},
      {"a Devanagari letter", "\u0915", "g", true},
      {"an emoji", "\U0001F511", "g", true},
      {"a Latin letter beyond ASCII", "\u00F1", "a", false},
      {"a Cyrillic letter and a digit", "\u044C", "2", false},
      {"a Greek letter", "\u03B1", "b", false},
      {"a combining mark", "e\u0301", "x", false},
      {"two Han letters", "\u5BC6", "\u94A5", false},
      {"Han and Thai", "\u5BC6", "\u0E22", true},
      {"a fullwidth digit after Han", "\u5BC6", "\uFF11", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string text = r.before + r.after;
    EXPECT_EQ(at_token_boundary(text, r.before.size()), r.boundary);
  }
  // Both ends of a text are boundaries; the middle of a character is none.
  EXPECT_TRUE(at_token_boundary("abc", 0));
  EXPECT_TRUE(at_token_boundary("abc", 3));
  EXPECT_FALSE(at_token_boundary("\u00F1", 1));
  EXPECT_TRUE(is_whole_token("see S3cret9 now", 4, 7));
  EXPECT_FALSE(is_whole_token("seeS3cret9 now", 3, 7));
}

TEST(CharClasses, PatternsAndPredicatesAgree) {
  RE2 gap("^" + re2_gap_class() + "$");
  RE2 opening("^" + re2_opening_class() + "$");
  RE2 letter("^[" + re2_value_letter_ranges() + "]$");
  ASSERT_TRUE(gap.ok()) << gap.error();
  ASSERT_TRUE(opening.ok()) << opening.error();
  ASSERT_TRUE(letter.ok()) << letter.error();
  std::vector<char32_t> samples = {' ',    '\t',   '\n',   'a',    'Z',    '7',    '_',
                                   '"',    '\'',   '`',    '*',    '~',    '(',    '[',
                                   0xA0,   0x200B, 0x2060, 0xFEFF, 0x3000, 0x2028, 0x201C,
                                   0x201D, 0x00AB, 0x300C, 0x3010, 0xFF08, 0xFF02, 0x00F1,
                                   0x044C, 0x03B1, 0x0301, 0x94A5, 0x0E22, 0xFF11, 0x1F511};
  for (char32_t c : samples) {
    std::string s;
    utf8_append(s, c);
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_EQ(RE2::FullMatch(s, gap), is_gap(c));
    EXPECT_EQ(RE2::FullMatch(s, opening), is_opening(c));
    EXPECT_EQ(RE2::FullMatch(s, letter), is_value_letter(c));
  }
  // What the gate's rules rely on.
  EXPECT_TRUE(is_gap(' ') && is_gap('\t') && is_gap(0xA0) && is_gap(0x200B) && is_gap(0x3000));
  EXPECT_FALSE(is_gap('\n') || is_gap('x'));
  EXPECT_TRUE(is_opening('"') && is_opening(0x201C) && is_opening(0x300C) && is_opening('*'));
  EXPECT_FALSE(is_opening('(') || is_opening('x'));
  EXPECT_TRUE(is_value_letter(0x00F1) && is_value_letter(0x044C) && is_value_letter(0x03B1));
  EXPECT_FALSE(is_value_letter(0x94A5) || is_value_letter(0x0E22) || is_value_letter('a') ||
               is_value_letter(0x00D7));
}

}  // namespace
}  // namespace vorn::credential
