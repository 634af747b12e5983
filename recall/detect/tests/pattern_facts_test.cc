// What a pattern says of every match it can make: read off the pattern's
// text, and held by every match RE2 finds in texts made of the bytes the
// patterns name.
#include "recall/detect/pattern_facts.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::credential {
namespace {

struct Row {
  std::string pattern;
  std::vector<std::string> words;
  bool known;
  std::string needed;
  bool at_line_start;
  bool holds_word;
  std::string later_has, later_lacks;
};

std::vector<Row> rows() {
  return {
      {"(?m)(?P<name>[A-Za-z_]*(?i:pwd|pass)[A-Za-z_]*)=(?P<value>[^ ;]*)", {"pwd", "pass"}, true, "=",
       false, true, "aZ_=\\{", " ;"},
      // The first byte may be any but a word's; what follows is narrow.
      {"(?:^|[^A-Za-z])--pwd[ \t]+x", {"pwd"}, true, "-dpwx", false, true, "-pPdD \t", "\\{a"},
      {"(?m)^[ \t]*\\|[ \t]*(?i:token)[ \t]*\\|", {"token"}, true, "|", true, true, "tTkK|", "\\"},
      // Folded letters may stand as other characters: none is needed.
      {"(?i:token)=", {"token"}, true, "=", false, true, "=", "x"},
      {"token|key", {"token"}, true, "ek", false, false, "", ""},
      {"(?:pwd)?=", {"pwd"}, true, "=", false, false, "", ""},
      {"x{2,}y", {"xy"}, true, "xy", false, false, "xy", "z"},
      {"a\\{b\\}c\\.d", {"b"}, true, ".abcd{}", false, true, "{}.", "e"},
      {"\\x{2212}pwd", {"pwd"}, true, "dpw", false, true, "pwd", ""},
      {"[\\x{80}-\\x{10FFFF}]pwd", {"pwd"}, true, "dpw", false, true, "pwd", ""},
      // What is not read here says nothing.
      {"\\pLpwd", {"pwd"}, false, "", false, false, "", ""},
      {"[[:alpha:]]pwd", {"pwd"}, false, "", false, false, "", ""},
      {"(?<x>a)", {"a"}, false, "", false, false, "", ""},
  };
}

TEST(PatternFacts, ReadOffThePattern) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.pattern);
    PatternFacts f = pattern_facts(r.pattern, r.words);
    ASSERT_EQ(f.known, r.known);
    if (!f.known) continue;
    EXPECT_EQ(f.needed, r.needed);
    EXPECT_EQ(f.at_line_start, r.at_line_start);
    EXPECT_EQ(f.holds_word, r.holds_word);
    for (char c : r.later_has) EXPECT_TRUE(f.later.test(static_cast<unsigned char>(c))) << c;
    for (char c : r.later_lacks) EXPECT_FALSE(f.later.test(static_cast<unsigned char>(c))) << c;
  }
}

// Whether a word stands at text[i], case folded as RE2 folds it.
bool folded_word_at(std::string_view text, size_t i, std::string_view w) {
  for (char c : w) {
    if (i >= text.size()) return false;
    if (text.substr(i).starts_with("\u212A") && c == 'k') {
      i += 3;
      continue;
    }
    if (text.substr(i).starts_with("\u017F") && c == 's') {
      i += 2;
      continue;
    }
    char t = text[i];
    if (t >= 'A' && t <= 'Z') t = static_cast<char>(t - 'A' + 'a');
    if (t != c) return false;
    ++i;
  }
  return true;
}

// Every match RE2 finds holds what the facts say, in texts of the bytes
// the patterns name (and a few they do not), the folded forms included.
TEST(PatternFacts, EveryMatchHoldsThem) {
  const std::vector<std::string> pieces = {
      "pwd", "PWD", "pass", "token", "to\u212Aen", "pa\u017F\u017F", "key", "x", "y", "a", "Z", "_", "=",
      " ", ";", "-", "--", "\t", "|", "\n", "\\", "{", "}", ".", "\u2212", "b", "c", "d",
      "--pwd", " x", "\n|", "token|", "xx", "a{b}c.d"};
  uint32_t seed = 12345;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  RE2::Options o;
  o.set_never_nl(true);
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.pattern);
    PatternFacts f = pattern_facts(r.pattern, r.words);
    if (!f.known) continue;
    RE2 re("(?m)" + r.pattern, o);
    ASSERT_TRUE(re.ok()) << re.error();
    size_t matches = 0;
    for (int round = 0; round < 20000; ++round) {
      std::string text;
      for (size_t k = 0, n = next() % 12 + 1; k < n; ++k) text += pieces[next() % pieces.size()];
      re2::StringPiece m;
      for (size_t pos = 0; pos <= text.size() && re.Match(text, pos, text.size(), RE2::UNANCHORED, &m, 1);) {
        size_t at = static_cast<size_t>(m.data() - text.data()), end = at + m.size();
        std::string_view match(text.data() + at, m.size());
        ++matches;
        for (size_t k = 1; k < match.size(); ++k) {
          unsigned char b = static_cast<unsigned char>(match[k]);
          if (b < 128) {
            EXPECT_TRUE(f.later.test(b)) << text << " byte " << k;
          }
        }
        for (char c : f.needed) EXPECT_NE(match.find(c), std::string_view::npos) << text;
        if (f.at_line_start) {
          EXPECT_TRUE(at == 0 || text[at - 1] == '\n') << text;
        }
        if (f.holds_word) {
          bool any = false;
          for (size_t i = 0; i < match.size() && !any; ++i)
            for (const std::string& w : r.words) any = any || folded_word_at(match, i, w);
          EXPECT_TRUE(any) << text;
        }
        pos = end > pos ? end : pos + 1;
      }
    }
    EXPECT_GT(matches, 0u);
  }
}

// The keyword scan takes the Kelvin sign for "k" and the long s for "s" as
// RE2's case folding does; no other character outside ASCII folds to an
// ASCII letter (were there one, the scan would miss a keyword so written).
TEST(PatternFacts, OnlyTwoCharactersFoldToAsciiLetters) {
  RE2 letter("(?i)[a-z]");
  std::vector<char32_t> folding;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string u;
    if (c < 0x800) {
      u += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      u += static_cast<char>(0xE0 | (c >> 12));
      u += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      u += static_cast<char>(0xF0 | (c >> 18));
      u += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      u += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    u += static_cast<char>(0x80 | (c & 0x3F));
    if (RE2::FullMatch(u, letter)) folding.push_back(c);
  }
  EXPECT_EQ(folding, (std::vector<char32_t>{0x17F, 0x212A}));
}

}  // namespace
}  // namespace vorn::credential
