/*
 * Tests the text helpers used on transcripts. These cover session id checks, timestamps read by
 * fixed character positions, day counts from civil dates, millisecond modification times, active
 * minutes summed from gaps, shortening and middle-trimming counted in characters, text pulled from
 * content arrays, context-block detection and last path components. Each test pins exact outputs,
 * including the edge cases of empty, out-of-range and non-ASCII input.
 */
#include "capture/transcripts/transcript_text.h"

#include <gtest/gtest.h>

#include "base/text/utf8.h"

namespace vorn {
namespace {

TEST(SessionId, OnlyAsciiLettersDigitsHyphenUnderscore) {
  EXPECT_TRUE(is_valid_session_id("55604662-cf2a-4331-851a-ec234028f8ca"));
  EXPECT_TRUE(is_valid_session_id("rollout_2025-01-01"));
  for (const char* bad : {"", "a.b", "a/b", "..", "caf\xc3\xa9", "a b", "a\nb"})
    EXPECT_FALSE(is_valid_session_id(bad)) << bad;
}

TEST(Rfc3339, ReadsByPositionAsUtc) {
  EXPECT_EQ(rfc3339_ms("1970-01-01T00:00:00Z"), 0);
  // 2024-02-29 is day 19782; 19782 × 86400000 is 1709164800000, and noon adds 43200000, giving
  // 1709208000000.
  EXPECT_EQ(rfc3339_ms("2024-02-29T12:00:00Z"), 1709208000000);
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
  // Fractions and offsets are ignored.
  EXPECT_EQ(rfc3339_ms("2024-02-29T12:00:00.987+05:30"), 1709208000000);
  EXPECT_EQ(rfc3339_ms("2026-02-10T21:11:56.846Z"), rfc3339_ms("2026-02-10T21:11:56"));
  // No range checks: a signed month and the 31st of February count on.
  EXPECT_EQ(rfc3339_ms("2024-+1-01T00:00:00"), rfc3339_ms("2024-01-01T00:00:00"));
  // 2023 is not a leap year, so February 31 is 3 days past February 28, which is March 3.
  EXPECT_EQ(rfc3339_ms("2023-02-31T00:00:00"), rfc3339_ms("2023-03-03T00:00:00"));
  // One second before the epoch is -1000 ms, not clamped.
  EXPECT_EQ(rfc3339_ms("1969-12-31T23:59:59"), -1000);
  // The rejected cases are a one-digit second, wrong separators, a letter in a digit position, and
  // a multibyte character in the month.
  for (const char* bad :
       {"2024-02-29T12:00:0", "2024/02/29T12:00:00", "2024-02-29 12:00:00", "2024-02-29T12:0a:00",
        "20x4-02-29T12:00:00", "2024-0\xc3\xa9-9T12:00:00"})
    EXPECT_EQ(rfc3339_ms(bad), std::nullopt) << bad;
}

TEST(DaysFromCivil, KnownDates) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // 1970 through 1999 give 30 × 365 + 7 leap days = 10957, and Jan 31 plus Feb 29 of 2000 add 60,
  // giving 11017.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(1600, 1, 1), -135140);
}

TEST(ModifiedMs, RoundsDownAndClampsBefore1970) {
  // 999999999 ns rounds down to 999 ms.
  EXPECT_EQ(modified_ms({1700000000, 999999999}), 1700000000999);
  EXPECT_EQ(modified_ms({0, 0}), 0);
  // A time before 1970 clamps to 0.
  EXPECT_EQ(modified_ms({-5, 0}), 0);
}

TEST(ActiveMinutes, GapsUpToTheLimitCount) {
  // Sorted, the gaps are 60000 (1 minute, counted) and 3600000 (over the 1800000 limit, dropped),
  // so the result is 1.
  EXPECT_EQ(active_minutes_of({0, 60000, 3660000}, 1800000), 1);
  EXPECT_EQ(active_minutes_of({3660000, 0, 60000}, 1800000), 1);  // order does not matter
  // The gaps are 4, 11 and 3 minutes; with a 5-minute limit, 4 + 3 = 7.
  EXPECT_EQ(active_minutes_of({0, 240000, 900000, 1080000}, 300000), 7);
  EXPECT_EQ(active_minutes_of({0, 1800000}, 1800000), 30);  // the limit itself counts
  EXPECT_EQ(active_minutes_of({5}, 1800000), 0);
  EXPECT_EQ(active_minutes_of({}, 1800000), 0);
  // The single gap would overflow int64; it is treated as beyond the limit and counts nothing.
  EXPECT_EQ(active_minutes_of({INT64_MIN, INT64_MAX}, 1800000), 0);  // no overflow
}

TEST(Shorten, TrimsThenCutsWithEllipsis) {
  EXPECT_EQ(shorten("   ", 120), "");
  EXPECT_EQ(shorten("  title \n", 120), "title");
  std::string long_text(121, 'a');
  std::string cut = shorten(long_text, 120);
  EXPECT_EQ(char_count(cut), 120u);
  // 119 letters plus the ellipsis make exactly 120 characters: the ellipsis fits within the limit.
  EXPECT_EQ(cut, std::string(119, 'a') + "\u2026");
  EXPECT_EQ(shorten(std::string(120, 'a'), 120), std::string(120, 'a'));
  // A stored title is cut before any gate sees it: never inside a word (a
  // token cut in two would keep a piece no longer of its shape).
  std::string token = "ghp_" + std::string(36, 'Q');
  EXPECT_EQ(shorten("Rotate " + token + " today", 20), "Rotate\u2026");
}

TEST(TrimMiddle, KeepsBothEndsAndCountsTheCut) {
  std::string text;
  for (int i = 0; i < 1000; i++) text.push_back(static_cast<char>('a' + i % 26));
  // From 1000 characters with a limit of 240, the first 160 and last 80 (from index 920) are kept,
  // and 1000 − 240 = 760 are reported as trimmed.
  std::string out = trim_middle(text, 240);
  EXPECT_EQ(out,
            text.substr(0, 160) + "\n\u2026 760 characters trimmed \u2026\n" + text.substr(920));
  EXPECT_EQ(trim_middle("  short  ", 240), "  short  ");
  // Characters, not bytes.
  std::string wide;
  for (int i = 0; i < 10; i++) wide += "\xc3\xa9";
  EXPECT_EQ(trim_middle(wide, 10), wide);
  // A limit of 6 keeps 4 leading and 2 trailing characters, and reports the 4 in between.
  EXPECT_EQ(
      trim_middle(wide, 6),
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n\u2026 4 characters trimmed \u2026\n\xc3\xa9\xc3\xa9");
}

TEST(FirstWords, JoinsWordsAndCutsAfterN) {
  // Runs of spaces, tabs and newlines collapse to single spaces, and the ends are trimmed.
  EXPECT_EQ(first_words("  fix\n the   build\t", 90), "fix the build");
  std::string words;
  while (words.size() < 95) words += "word ";
  words.resize(95);
  std::string out = first_words(words, 90);
  // Unlike shorten, the ellipsis comes after the 90 kept characters, so the output holds 91.
  EXPECT_EQ(out, words.substr(0, 90) + "\u2026");
  EXPECT_EQ(char_count(out), 91u);
  std::string token = "ghp_" + std::string(36, 'Q');
  EXPECT_EQ(first_words("Rotate " + token + " today", 20), "Rotate\u2026");
}

TEST(ContentText, TextArrayOrNothing) {
  EXPECT_EQ(content_text(nullptr), "");
  json s = "plain";
  EXPECT_EQ(content_text(&s), "plain");
  json arr =
      json::parse(R"([{"type":"input_text","text":"a"},"b",{"text":3},{"type":"x"},{"text":"c"}])");
  // Bare strings and objects whose "text" is a string are joined with spaces. A non-string text or
  // a missing text is skipped, and "type" is not required.
  EXPECT_EQ(content_text(&arr), "a b c");
  json num = 5;
  EXPECT_EQ(content_text(&num), "");
}

TEST(ContextBlock, LowerCaseTagAtTheStart) {
  EXPECT_TRUE(is_context_block("  \n<environment_context>\n<cwd>/x</cwd>"));
  EXPECT_TRUE(is_context_block("<user_instructions2>"));
  // The tag must be lower case. A space, a hyphen, an empty name, a missing ">" or text before the
  // "<" all fail.
  EXPECT_FALSE(is_context_block("<ENVIRONMENT_CONTEXT>"));
  EXPECT_FALSE(is_context_block("<>"));
  EXPECT_FALSE(is_context_block("<user instructions>"));
  EXPECT_FALSE(is_context_block("<user-instructions>"));
  EXPECT_FALSE(is_context_block("<unclosed"));
  EXPECT_FALSE(is_context_block("hello <tag>"));
  EXPECT_FALSE(is_context_block("# AGENTS.md instructions"));
}

TEST(LastPathComponent, LikeANormalisedPath) {
  EXPECT_EQ(last_path_component("/home/me/app"), "app");
  EXPECT_EQ(last_path_component("/home/me/app/"), "app");
  EXPECT_EQ(last_path_component("/home/me/app/."), "app");
  // A bare root, an empty string and a path ending in ".." give an empty name.
  EXPECT_EQ(last_path_component("/"), "");
  EXPECT_EQ(last_path_component(""), "");
  EXPECT_EQ(last_path_component("/home/.."), "");
  // Percent escapes are kept as written.
  EXPECT_EQ(last_path_component("/Users/me/my%20app"), "my%20app");
}

}  // namespace
}  // namespace vorn
