/*
 * Table tests for the profile text pipeline: deciding whether a text was typed by the person,
 * splitting it into sentences, judging which sentences read like instructions, reducing sentences
 * to word keys, comparing key lists, clustering (group, text) rows into standing instructions
 * counted per conversation, and rendering them. The group field of a row stands for the
 * conversation, so two rows with one group count once. Each test feeds literal inputs and checks
 * exact outputs, so the cases fix the edges: character rather than byte limits, whole-word phrase
 * matching, curly apostrophes, the common-word threshold and the result order.
 */
#include "recall/memory/profile.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Builds inputs of an exact character length; repeat("é", 2000) is 2000 characters but 4000 bytes,
// which is what the length cases below rely on.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += s;
  return out;
}

// A letters-only word of four characters, distinct for each i < 676.
std::string tag(char lead, size_t i) {
  // Lead letter, two letters counting i in base 26, then 'x'; for example tag('k', 27) is "kbbx"
  // because 27 / 26 is 1 and 27 % 26 is 1.
  return std::string{lead, static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26), 'x'};
}

// The limit is in characters: 2000 two-byte characters pass, 2001 fail. Reminder tags, "Contents
// of", a heading at the start of any line and bold markers mark pasted text, while a heading
// marker in mid-line or after indentation does not, and a '<' not opening one of the rejected tags
// ("<3", "<>", "<1x>", "<a>b") leaves the text typed.
TEST(LooksTypedByPerson, Table) {
  struct Case {
    std::string text;
    bool typed;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"please use pnpm here", true},
      {repeat("é", 2000), true},  // characters, not bytes
      {repeat("é", 2001), false},
      {"fix it <system-reminder>be brief</system-reminder>", false},
      {"Contents of /etc/hosts", false},
      {"# What I am working on: app", false},
      {"<task>\nrename the thing", false},
      {"   <local-command-caveat>  \nstuff", false},
      {"<a>b is a tag then text", true},
      {"<3 you, thanks", true},
      {"<> empty", true},
      {"<1x> digit after the bracket", true},
      {"hello\n# my notes\nmore", false},
      {"a **bold** word", false},
      {"not a heading: # here\n  # indented", true},
  };
  // Streaming the text names the failing row when a case breaks.
  for (const Case& c : cases) EXPECT_EQ(looks_typed_by_person(c.text), c.typed) << c.text;
}

// Sentences end at . ! ? ; and line breaks; list, quote and heading markers are stripped, so "1.
// one" yields "1" and "one". Fenced code is dropped, an unclosed fence drops everything after it,
// pieces holding only punctuation vanish, and CRLF counts as one break.
TEST(SplitSentences, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> sentences;
  };
  const std::vector<Case> cases = {
      {"Use pnpm. Never npm!", {"Use pnpm", "Never npm"}},
      {"- * Always x; > quoted? ", {"Always x", "quoted"}},
      {"## Heading\n1. one", {"Heading", "1", "one"}},
      {"a\n```\ncode. here\n```\nb", {"a", "b"}},
      {"before\n   ```js\nnever closed. at all", {"before"}},
      {"###\n\n ... \n", {}},
      {"line one\r\nline two", {"line one", "line two"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_sentences(c.text), c.sentences) << c.text;
}

// Length bounds from the cases: 12 characters pass and 11 fail; "Use " plus 216 letters (220)
// passes and plus 217 (221) fails. A question mark, trailing colon, URL, leading slash, '=', "()",
// '|' or an all-capital word in parentheses rejects the sentence, as do "Never mind" and
// "Nevermind" openings. Phrases match case-insensitively, as whole words and with single blanks
// inside them; a comma inside a phrase breaks it, while extra blanks before it do not.
TEST(IsInstructionLike, Table) {
  struct Case {
    std::string sentence;
    bool like;
  };
  const std::vector<Case> cases = {
      {"Use pnpm xxx", true},  // 12 characters
      {"Use pnpm xx", false},  // 11
      {"Use " + repeat("a", 216), true},
      {"Use " + repeat("a", 217), false},
      {"ALWAYS run the linter first", true},
      {"Please use tabs in makefiles", true},
      {"For the backend we use Postgres", true},
      {"We use Postgres for storage", true},
      {"Wee use Postgres for storage", false},
      {"Sometimes I prefer tabs honestly", true},
      {"The project is a billing tool", true},
      {"Always use pnpm for packages?", false},
      {"Always end with a colon:", false},
      {"Never mind, use npm after all", false},
      {"Nevermind, always use npm", false},
      {"Always read https://example.com first", false},
      {"/always use pnpm for this", false},
      {"Always set debug=true here", false},
      {"Always call setup() before tests", false},
      {"Keep a | between the fields", false},
      {"Always follow the guides (HIG rules)", false},
      {"Always follow the guides (hig rules)", true},
      {"Remember the deploy script lives in ops", true},
      {"It was a nice day at the office", false},
      // A phrase counts only as whole words, anywhere in the sentence.
      {"we use Postgres for all storage", true},
      {"Storage is Postgres, which we use", true},
      {"Storage is Postgres, which we used", false},
      {"Storage is Postgres, which awe use", false},
      {"Storage is Postgres and twe use it", false},
      {"So  we  use Postgres for storage", false},  // two blanks are not one
      {"Honestly I'M BUILDING a billing tool", true},
      {"Honestly I'm building", true},
      {"For now i work in the ops repo", true},
      {"That is our stack for the web", true},
      {"That is our stack, for the web", false},
      {"That is   our stack for the web", true},
      {"Überall gilt: the project is a shop", true},
      {"Always cite (MDN) pages for APIs", false},
      {"Always check (WCAG 2.2) contrast", false},
      {"Always keep (notes) short", true},
  };
  // Same loop shape as above: the sentence is printed with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(is_instruction_like(c.sentence), c.like) << c.sentence;
}

// Openings with an apostrophe are the same typed with ’ (U+2019); no other
// quotation mark stands in for it.
TEST(IsInstructionLike, CurlyApostrophes) {
  struct Case {
    std::string sentence;
    bool like;
  };
  // Only U+2019 stands in for the straight apostrophe; U+2018 and the backtick leave the opening
  // unrecognised, so those sentences fail.
  const std::vector<Case> cases = {
      {"Don’t push to main directly, use a feature branch", true},
      {"DON’T push to main directly", true},
      {"For storage we’re using Postgres", true},
      {"Right now I’m building a billing tool", true},
      {"We’re building it for small shops", true},
      {"Don‘t push to main directly", false},  // U+2018
      {"Don`t push to main directly", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_instruction_like(c.sentence), c.like) << c.sentence;
}

// Keys are lower-cased including accented letters, deduplicated and sorted by bytes, which is why
// "ünïcode" comes after "pnpm"; stop words such as "always", "use", "for" and "the" are dropped,
// and a sentence made only of stop words gives no keys.
TEST(SentenceWordKeys, LowerCasedSortedUniqueWithoutStopWords) {
  EXPECT_EQ(
      sentence_word_keys("Always use PNPM for Packages, packages & the Café-Ünïcode 2024 ab12"),
      (std::vector<std::string>{"2024", "ab12", "café", "packages", "pnpm", "ünïcode"}));
  EXPECT_TRUE(sentence_word_keys("Never make sure that they should").empty());
  // Runs stop at anything that is not a letter or digit.
  EXPECT_EQ(sentence_word_keys("don't re-run node_modules"),
            (std::vector<std::string>{"modules", "node"}));
}

// In these cases shared keys must reach half of the first list: 2 of 4 and 2 of 3 pass, 1 of 4 and
// 1 of 3 fail, and an empty list on either side never covers.
TEST(CoversHalf, Table) {
  using W = std::vector<std::string>;
  EXPECT_TRUE(covers_half(W{"aaaa", "bbbb", "cccc", "dddd"}, W{"aaaa", "dddd"}));
  EXPECT_FALSE(covers_half(W{"aaaa", "bbbb", "cccc", "dddd"}, W{"aaaa", "eeee"}));
  EXPECT_TRUE(covers_half(W{"aaaa", "bbbb", "cccc"}, W{"aaaa", "bbbb", "zzzz"}));
  EXPECT_FALSE(covers_half(W{"aaaa", "bbbb", "cccc"}, W{"cccc"}));
  EXPECT_FALSE(covers_half(W{}, W{"aaaa"}));
  EXPECT_FALSE(covers_half(W{"aaaa"}, W{}));
}

// Row b splits into "ok" and the full sentence, so four conversations say it; d's shorter wording
// shares enough keys to join that cluster, and the cluster is shown by its longer wording with the
// final period removed.
TEST(ExtractStandingInstructions, ShorterWordingFilesWithTheLongerOne) {
  const std::string full = "Always use pnpm for installing packages in this repo.";
  std::vector<ProfileRow> rows = {
      {"a", full}, {"b", "ok. " + full}, {"c", full}, {"d", "Always use pnpm for packages."}};
  // The second argument caps how many instructions come back, as the last check of the ordering
  // test shows.
  std::vector<StandingInstruction> got = extract_standing_instructions(rows, 25);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "Always use pnpm for installing packages in this repo");
  EXPECT_EQ(got[0].conversations, 4u);
}

// The text keeps the apostrophe the person typed, yet the curly and straight spellings fall into
// one cluster.
TEST(ExtractStandingInstructions, CurlyApostropheSaidInTwoProjects) {
  const std::string curly = "Don’t push to main directly, use a feature branch.";
  std::vector<StandingInstruction> got =
      extract_standing_instructions({{"/w/shop", curly}, {"/w/blog", curly}}, 25);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "Don’t push to main directly, use a feature branch");  // as typed
  EXPECT_EQ(got[0].conversations, 2u);

  // Typed once each way, it is still one instruction said in two projects.
  got = extract_standing_instructions(
      {{"/w/shop", curly}, {"/w/blog", "Don't push to main directly, use a feature branch."}}, 25);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].conversations, 2u);
}

// Both rows share group "a", so two sentences differing only in end punctuation still count one
// conversation.
TEST(ExtractStandingInstructions, CountsAConversationOnce) {
  std::vector<ProfileRow> rows = {{"a", "Never commit directly to main branch."},
                                  {"a", "Never commit directly to main branch!"}};
  std::vector<StandingInstruction> got = extract_standing_instructions(rows, 25);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].conversations, 1u);
}

// Sorted by conversation count descending, then shorter text first, then byte order: the two
// "Prefer" sentences have equal length, so "aaaa" precedes "bbbb", and the longer one comes last.
TEST(ExtractStandingInstructions, OrderByCountThenLengthThenBytes) {
  std::vector<ProfileRow> rows = {
      {"a", "Always write tests first"},       {"b", "Always write tests first"},
      {"a", "Prefer bbbb over cccc"},          {"a", "Prefer aaaa over dddd"},
      {"a", "Prefer a longer eeee over ffff"},
  };
  std::vector<StandingInstruction> got = extract_standing_instructions(rows, 25);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].text, "Always write tests first");
  EXPECT_EQ(got[0].conversations, 2u);
  EXPECT_EQ(got[1].text, "Prefer aaaa over dddd");
  EXPECT_EQ(got[2].text, "Prefer bbbb over cccc");
  EXPECT_EQ(got[3].text, "Prefer a longer eeee over ffff");
  EXPECT_EQ(extract_standing_instructions(rows, 2).size(), 2u);
}

// Each text would otherwise repeat across three groups. The heading, bold and pasted-memory-header
// texts lose even their clean first sentence, because the whole text fails as not typed by the
// person.
TEST(ExtractStandingInstructions, NeverCandidates) {
  // Each said in three conversations; none may come out.
  const std::vector<std::string> texts = {
      "Always use https://pnpm.io for packages",
      "/always use pnpm for packages",
      "Look:\n```\nAlways use pnpm for packages\n```",
      "Always set packages=pnpm in config",
      "Always call pnpm() for packages",
      "Always use pnpm",          // one word key
      "Never make sure of that",  // no word keys
      "Always use pnpm for packages.\n# Notes",
      "Always use pnpm for packages.\nthis is **important**",
      "# What I am working on: shop\nAlways use pnpm for packages.",
  };
  for (const std::string& t : texts) {
    std::vector<ProfileRow> rows = {{"a", t}, {"b", t}, {"c", t}};
    EXPECT_TRUE(extract_standing_instructions(rows, 25).empty()) << t;
  }
}

TEST(ExtractStandingInstructions, CommonWordThreshold) {
  // `shared` candidates carry the word "shared" plus a word of their own; the
  // rest carry two words of their own. A word in more than half of 20 or more
  // candidates cannot be a key, so those candidates stay apart.
  struct Case {
    size_t shared;
    size_t total;
    size_t items;
  };
  const std::vector<Case> cases = {
      {21, 40, 40},  // 21 > 40/2: too common
      {20, 40, 21},  // 20 of 40 is not more than half: one cluster of 20
      {19, 19, 1},   // fewer than 20 candidates: any word may be a key
      {20, 20, 20},  // 20 of 20 is too common
  };
  for (const Case& c : cases) {
    std::vector<ProfileRow> rows;
    // Every row gets its own group, so a single cluster holding all rows counts c.total
    // conversations.
    for (size_t i = 0; i < c.total; i++) {
      std::string group = "g" + std::to_string(i);
      if (i < c.shared) {
        rows.push_back({group, "Always use shared " + tag('k', i)});
      } else {
        rows.push_back({group, "Always use " + tag('m', i) + " " + tag('n', i)});
      }
    }
    // A cap of 100 keeps the default limit of 25 from hiding the 40 separate items.
    std::vector<StandingInstruction> got = extract_standing_instructions(rows, 100);
    EXPECT_EQ(got.size(), c.items) << c.shared << " of " << c.total;
    if (c.items == 1) {
      EXPECT_EQ(got[0].conversations, c.total);
    }
  }
}

// No rows, or rows with no instruction-like sentence, give nothing, and an empty list renders as
// the empty string with no heading.
TEST(ExtractStandingInstructions, NothingToFind) {
  EXPECT_TRUE(extract_standing_instructions({}, 25).empty());
  EXPECT_TRUE(extract_standing_instructions({{"a", "hello there"}, {"b", "thanks!"}}, 25).empty());
  EXPECT_EQ(how_i_work_text({}), "");
}

// Blank and non-typed entries are skipped and the first typed one is trimmed; 250 characters come
// back as the first 200 with no ellipsis, and a text that is only a heading gives none.
TEST(FirstPersonText, FirstTypedSaidText) {
  std::vector<std::string_view> said = {"   ", "<system-reminder>x</system-reminder>",
                                        "  fix the login page  ", "later"};
  EXPECT_EQ(first_person_text(said), "fix the login page");
  std::string longer = repeat("é", 250);
  EXPECT_EQ(first_person_text({longer}), repeat("é", 200));
  EXPECT_EQ(first_person_text({"# heading only"}), std::nullopt);
  EXPECT_EQ(first_person_text({}), std::nullopt);
}

// The rendered text is a fixed heading and paragraph followed by one bullet per instruction
// without its count; the JSON keeps both text and conversations.
TEST(HowIWork, Text) {
  EXPECT_EQ(how_i_work_text({{"Always use pnpm", 3}, {"Never push to main", 1}}),
            "# How I work\n\nThings I have told assistants before, taken from my own "
            "conversations. Apply them unless I say otherwise.\n\n- Always use pnpm\n- Never "
            "push to main\n");
  EXPECT_EQ(json_dump(standing_instructions_json({{"Always use pnpm", 3}})),
            R"([{"text":"Always use pnpm","conversations":3}])");
}

}  // namespace
}  // namespace vorn
