/*
 * Tests base's helpers: team codes, hyphen trimming, random bytes, where the home, config and data
 * folders come from, UTF-8 counting, clipping, trimming and repair, and JSON reading that signals
 * failure by an empty result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/clock.h"
#include "base/folders.h"
#include "base/ids.h"
#include "base/json_util.h"
#include "base/utf8.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

TEST(Clock, BeforeEpochIsZero) {
  EXPECT_EQ(timespec_to_ms({-5, 0}), 0);
  EXPECT_EQ(timespec_to_secs({-1, 999999999}), 0);
  EXPECT_EQ(timespec_to_ms({1, 999999999}), 1999);
  EXPECT_GT(now_ms(), 1700000000000);
  EXPECT_EQ(now_secs(), now_ms() / 1000);
}

// Trimming comes first, then exactly six bytes from the alphabet with capitals folded: "bcdfgé"
// fails because é is two bytes, making seven.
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

TEST(Folders, HomeRules) {
  testing::TempHome home;
  EXPECT_EQ(home_dir(), home.path());
  EXPECT_EQ(app_support_dir(), home.path() + "/.config");
  EXPECT_EQ(data_dir(), home.path() + "/.local/share/app.vorn.desktop");

  setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  // An absolute XDG_CONFIG_HOME is taken as it stands, while a relative XDG_DATA_HOME is ignored
  // and the home-based path stays.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(app_support_dir(), "/elsewhere/config");
  EXPECT_EQ(data_dir(), home.path() + "/.local/share/app.vorn.desktop");

  setenv("HOME", "", 1);
  setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(home_dir(), std::nullopt);  // empty HOME does not fall back

  // With HOME unset, USERPROFILE is read; with neither there is no home, and so no data folder
  // either.
  unsetenv("HOME");
  EXPECT_EQ(home_dir(), "/profile");
  unsetenv("USERPROFILE");
  EXPECT_EQ(home_dir(), std::nullopt);
  EXPECT_EQ(data_dir(), std::nullopt);
}

TEST(Utf8, CountsCharactersNotBytes) {
  EXPECT_EQ(char_count("héllo"), 5u);
  EXPECT_EQ(char_count("日本語"), 3u);
  // A clipped text holds at most n characters counting the ellipsis: "abcdef" at 4 keeps three
  // letters plus "…".
  EXPECT_EQ(clip_chars("abcdef", 4), "abc\u2026");
  EXPECT_EQ(clip_chars("日本語", 3), "日本語");
  EXPECT_EQ(clip_chars("日本語です", 3), "日本\u2026");
  EXPECT_EQ(last_chars("日本語です", 2), "です");
  // No-break spaces and line feeds count as blanks; each run becomes one space and both ends are
  // dropped.
  EXPECT_EQ(collapse_spaces("  a \u00a0 b\n\nc "), "a b c");
  EXPECT_EQ(trim_unicode("\u3000 x y \u2028"), "x y");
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
  // The literal is split after \xfe because a hex escape takes every hex digit that follows, so
  // "\xfeend" would swallow the two e's.
  std::string bad = "ok\xff\xfe" "end\xe2\x82";
  EXPECT_FALSE(is_valid_utf8(bad));
  std::string fixed = sanitize_utf8(bad);
  EXPECT_TRUE(is_valid_utf8(fixed));
  // Each bad byte becomes its own U+FFFD, so the truncated two-byte tail gives two, and char_count
  // counts them the same way: 2 + 2 + 3 + 2 = 9.
  EXPECT_EQ(fixed, "ok\uFFFD\uFFFDend\uFFFD\uFFFD");
  EXPECT_EQ(char_count(bad), 9u);
  EXPECT_TRUE(is_valid_utf8("\uFFFD real replacement"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
}

TEST(Json, ParseWithoutExceptions) {
  EXPECT_TRUE(parse_json(R"({"a":[1,2,{"b":"c"}]})"));
  EXPECT_FALSE(parse_json("{"));
  EXPECT_FALSE(parse_json("\"\xff\""));
  EXPECT_FALSE(parse_json(""));
  // Nesting far past kMaxJsonDepth is refused; the next two checks pin the limit: exactly
  // kMaxJsonDepth levels parse, one more does not.
  std::string deep(100000, '[');
  EXPECT_FALSE(parse_json(deep + std::string(100000, ']')));
  EXPECT_TRUE(parse_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  EXPECT_FALSE(
      parse_json(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
  // Brackets in strings, escaped quotes included, are text.
  EXPECT_TRUE(parse_json("[\"\\\"" + std::string(1000, '[') + "\"]"));
  json v = *parse_json(R"({"s":"x","n":3,"f":2.5,"b":true,"big":18446744073709551615})");
  EXPECT_EQ(json_string(v, "s"), "x");
  EXPECT_EQ(json_string(v, "n"), std::nullopt);
  EXPECT_EQ(json_int(v, "n"), 3);
  // json_int truncates a fraction (2.5 gives 2) and gives none for a value above the int64_t
  // range.
  EXPECT_EQ(json_int(v, "f"), 2);
  EXPECT_EQ(json_int(v, "big"), std::nullopt);
  EXPECT_EQ(json_bool(v, "b"), true);
  EXPECT_EQ(json_string(json::array(), "s"), std::nullopt);
  EXPECT_EQ(json_dump(json("bad\xff")), "\"bad\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace vorn
