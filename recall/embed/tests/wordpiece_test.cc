/*
 * Pins the built-in WordPiece vocabulary to a known file by size, hash and line count, and checks
 * wordpiece_encode against known ids and against other spellings that must tokenize the same. The
 * cases cover normalisation (lower-casing, accents, dropped and white-space characters),
 * punctuation and CJK splitting, the per-word length limit that yields [UNK], cutting at max_ids,
 * and first use from several threads at once.
 */
#include "recall/embed/wordpiece.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <string>
#include <thread>

#include "base/text/utf8.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using Ids = std::vector<uint32_t>;

// One-shot SHA-256 through EVP_Digest, each byte written as two lowercase hex digits; b holds both
// digits and the terminating NUL.
std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; i++) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", md[i]);
    hex += b;
  }
  return hex;
}

TEST(WordpieceVocabulary, IsTheStandardUncasedFileByteForByte) {
  std::string_view text = wordpiece_vocabulary_text();
  // The size and hash together pin every byte of the embedded vocabulary.
  EXPECT_EQ(text.size(), 231508u);
  EXPECT_EQ(sha256_hex(text), "07eced375cec144d27c900241f3e339478dec958f92fddbc551f295c992038a3");
  // What the build carries is the committed file.
  EXPECT_EQ(testing::read_file(VORN_VOCAB_FILE), text);

  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  // This guard matters: without a final newline the last find would return npos, start would wrap
  // to 0, and the loop below would never end.
  ASSERT_TRUE(text.ends_with('\n'));
  std::set<std::string_view> lines;
  size_t count = 0;
  for (size_t start = 0; start < text.size(); count++) {
    size_t end = text.find('\n', start);
    lines.insert(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(count, 30522u);
  // Equal counts mean no line repeats, so each token maps back to exactly one id.
  EXPECT_EQ(lines.size(), 30522u) << "duplicate lines";
}

TEST(WordpieceVocabulary, IdsTheRestOfTheSystemReliesOn) {
  struct Case {
    uint32_t id;
    const char* token;
  };
  // Special ids such as 101 ([CLS]) and 102 ([SEP]) are the ones the embedder frames windows with.
  const Case cases[] = {{0, "[PAD]"},    {1, "[unused0]"}, {99, "[unused98]"}, {100, "[UNK]"},
                        {101, "[CLS]"},  {102, "[SEP]"},   {103, "[MASK]"},    {1010, ","},
                        {2075, "##ing"}, {7592, "hello"},  {7668, "cafe"},     {3989, "##ization"}};
  for (const Case& c : cases) {
    EXPECT_EQ(wordpiece_token(c.id), std::string_view(c.token)) << c.id;
    EXPECT_EQ(wordpiece_id(c.token), c.id) << c.token;
  }
  // Ids run from 0 to 30521; 30522 is one past the last line.
  EXPECT_EQ(wordpiece_token(30521).has_value(), true);
  EXPECT_EQ(wordpiece_token(30522), std::nullopt);
  EXPECT_EQ(wordpiece_id("no-such-token"), std::nullopt);
}

TEST(WordpieceEncode, CasesWithKnownIds) {
  struct Case {
    const char* name;
    std::string text;
    Ids ids;
  };
  const Case cases[] = {
      {"comma and exclamation", "Hello, World!", {7592, 1010, 2088, 999}},
      {"accent after decomposition", "Café", {7668}},
      {"upper-case accent", "CAFÉ", {7668}},
      {"ideographs one by one", "日本", {1864, 1876}},
      {"longest match first", "unaffable", {14477, 20961, 3468}},
      {"continuation piece", "tokenization", {19204, 3989}},
      {"emoji inside a piece makes it one [UNK]", "a\U0001F600b", {100}},
      {"empty", "", {}},
      {"only white space and dropped characters",
       " \t\n\u3000\u00A0\u200B\u00AD\uFEFF\u0001\u0085\u2028",
       {}},
      {"[UNK] written out is not the special token", "[UNK]", {1031, 4895, 2243, 1033}},
  };
  for (const Case& c : cases) EXPECT_EQ(wordpiece_encode(c.text), c.ids) << c.name;
}

TEST(WordpieceEncode, CasesEqualToAnotherSpelling) {
  struct Case {
    const char* name;
    std::string text;
    std::string same_as;
  };
  const Case cases[] = {
      {"zero-width space joins", "ab\u200Bcd", "abcd"},
      {"no-break space separates", "ab\u00A0cd", "ab cd"},
      {"byte-order mark and soft hyphens vanish", "\uFEFFhel\u00ADlo wor\u00ADld", "hello world"},
      {"latin letters split from an ideograph", "ab\u65E5cd", "ab \u65E5 cd"},
      {"runs of white space separate once", "a \t\r\n  b", "a b"},
      {"NEL is white space", "ab\u0085cd", "ab cd"},
      {"C1 controls are dropped", "ab\u0080\u009Fcd", "abcd"},
      {"direction overrides are dropped", "ab\u202Ecd\u2063", "abcd"},
      {"invalid UTF-8 is dropped", "ab\xFF\xC3(cd", "ab(cd"},
      {"dotted capital I loses its dot", "\u0130stanbul", "istanbul"},
      {"final sigma by word end", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
      {"spacing marks are removed too", "\u0915\u093F", "\u0915"},
      {"enclosing marks are removed", "a\u20DDb", "ab"},
      {"ASCII symbol is punctuation", "a$b", "a $ b"},
      {"en dash is punctuation", "a\u2013b", "a \u2013 b"},
      {"middle dot is punctuation", "a\u00B7b", "a \u00B7 b"},
      {"ideographic full stop is punctuation", "a\u3002b", "a \u3002 b"},
      {"fullwidth comma is punctuation", "a\uFF0Cb", "a \uFF0C b"},
      {"kana are not split one by one", "\u30AB\u30BF\u30AB\u30CA", "\u30AB\u30BF\u30AB\u30CA"},
      {"compatibility ideograph is split", "a\uF900b", "a \uF900 b"},
      {"supplementary ideograph is split", "a\U00020000b", "a \U00020000 b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wordpiece_encode(c.text), wordpiece_encode(c.same_as)) << c.name;

  // Format characters outside the fixed set are kept.
  EXPECT_NE(wordpiece_encode("ab\u2066cd"), wordpiece_encode("abcd"));
  // Symbols outside the fixed set stay inside the word.
  EXPECT_EQ(wordpiece_encode("a\u20ACb"), (Ids{1037, 30102, 2497})) << "a ##\u20AC ##b";
  // Kana stay one word: never the same as with spaces between them.
  EXPECT_NE(wordpiece_encode("\u30AB\u30BF\u30AB\u30CA"),
            wordpiece_encode("\u30AB \u30BF \u30AB \u30CA"));
  // Final and medial sigma are different tokens, so the lower-casing matters.
  EXPECT_NE(wordpiece_encode("\u03C3"), wordpiece_encode("\u03C2"));
}

// Joins the pieces back: the pieces of a word spell it, "##" dropped.
std::string spell(const Ids& ids) {
  // An unknown id shows as "?", and a "##" prefix is dropped so continuation pieces join onto
  // their word.
  std::string out;
  for (uint32_t id : ids) {
    std::string_view t = wordpiece_token(id).value_or("?");
    out += t.starts_with("##") ? t.substr(2) : t;
  }
  return out;
}

TEST(WordpieceEncode, PieceLengthLimit) {
  std::string hundred;
  // Letters step by 7 modulo 26, giving 100 letters that no single vocabulary entry spells.
  for (int i = 0; i < 100; i++) hundred += static_cast<char>('a' + (i * 7) % 26);
  Ids pieced = wordpiece_encode(hundred);
  EXPECT_GT(pieced.size(), 1u);
  EXPECT_EQ(spell(pieced), hundred);

  // One more letter makes 101, past the limit, so the whole word becomes one [UNK] (id 100).
  EXPECT_EQ(wordpiece_encode(hundred + "q"), Ids{100});
  // The limit counts code points: 100 accented letters are pieced, 101 are not.
  std::string accented;
  // Each é is 2 bytes, so 100 of them are 200 bytes yet still within the limit.
  for (int i = 0; i < 100; i++) accented += "\u00E9";
  EXPECT_NE(wordpiece_encode(accented), Ids{100});
  EXPECT_EQ(wordpiece_encode(accented + "\u00E9"), Ids{100});
  // Punctuation cuts the word first, so the pieces are short again.
  EXPECT_EQ(spell(wordpiece_encode(hundred + "." + hundred)), hundred + "." + hundred);
}

TEST(WordpieceEncode, MaxIdsGivesTheFirstIdsOfTheWholeText) {
  std::string text =
      "Tokenization of caf\u00E9 menus, \u65E5\u672C and unaffable "
      "a\U0001F600b words; tokenization again!";
  Ids all = wordpiece_encode(text);
  ASSERT_GT(all.size(), 12u);
  // n runs one past the full length, so a max_ids larger than the text must return every id
  // without error.
  for (size_t n = 0; n <= all.size() + 1; n++) {
    Ids head = wordpiece_encode(text, n);
    EXPECT_EQ(head, Ids(all.begin(), all.begin() + std::min(n, all.size()))) << n;
  }
}

TEST(WordpieceEncode, ConcurrentFirstCallsAgree) {
  // Run in a fresh process by CTest, so the vocabulary is built here.
  std::vector<Ids> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); i++)
    threads.emplace_back([&results, i] { results[i] = wordpiece_encode("Hello, World!"); });
  for (std::thread& t : threads) t.join();
  for (const Ids& r : results) EXPECT_EQ(r, (Ids{7592, 1010, 2088, 999}));
}

}  // namespace
}  // namespace vorn
