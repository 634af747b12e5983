#include "capture/screen/screen_text.h"

#include <gtest/gtest.h>

#include "capture/screen/tests/ax_trees.h"

namespace vorn {
namespace {

using platform::FakeAccessibility;
using namespace test_trees;

std::vector<TextFragment> fragments_of(FakeAccessibility& ax, size_t start) {
  std::vector<TextFragment> out;
  ax.add_application(1, start);
  std::optional<platform::AxElement> e = ax.application(1);
  return collect_fragments(ax, *e);
}

std::vector<std::string> texts(const std::vector<TextFragment>& fs) {
  std::vector<std::string> out;
  for (const TextFragment& f : fs) out.push_back(f.text);
  return out;
}

TEST(ScreenText, UserClassMarkers) {
  struct Case {
    const char* cls;
    bool user;
  } cases[] = {
      {"user-message", true},         {"mx-auto User-Query", true},   {"query-text-line", true},
      {"whitespace-pre-wrap", true},  {"font-human", true},           {"x fbb737a4 y", true},
      {"break-words", true},          {"  BREAK-WORDS \t", true},     {"break-words text-sm", false},
      {"markdown prose", false},      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_user_class(c.cls), c.user) << c.cls;
  EXPECT_TRUE(is_hidden_class("Visually-Hidden"));
  EXPECT_TRUE(is_hidden_class("a sr-only b"));
  EXPECT_TRUE(is_hidden_class("screen-reader-text"));
  EXPECT_FALSE(is_hidden_class("hidden"));
}

TEST(ScreenText, InterfacePhrasesAndImageWords) {
  for (const char* t : {"You said", "  ASK ANYTHING\n", "du sa", "Fråga Gemini",
                        "ChatGPT can make mistakes. Check important info."})
    EXPECT_TRUE(is_interface_phrase(t)) << t;
  // Only A to Z ignore case; other letters must match exactly.
  for (const char* t : {"You said hello", "FRÅGA GEMINI", "Ask", ""}) EXPECT_FALSE(is_interface_phrase(t)) << t;
  for (const char* t : {"logo", " LOGO ", "Profile Picture", "spinner"}) EXPECT_TRUE(is_image_word(t)) << t;
  for (const char* t : {"company logo", "", "icons"}) EXPECT_FALSE(is_image_word(t)) << t;
}

TEST(ScreenText, JoinCharacters) {
  struct Case {
    const char* so_far;
    const char* next;
    bool direct;
  } cases[] = {
      {"word", ", more", true},  {"word", ".", true},       {"word", "\u201D", true},
      {"word", "%", true},       {"word", " space", true},  {"word", "\u00A0nbsp", true},
      {"open (", "inner", true}, {"quote \u201C", "x", true}, {"ends \u00AB", "x", true},
      {"line\n", "x", true},     {"one", "two", false},     {"one", "(two", false},
      {"one)", "two", false},    {"", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(joins_directly(c.so_far, c.next), c.direct) << c.so_far << "|" << c.next;
}

TEST(ScreenText, TurnsFromFragments) {
  std::vector<TextFragment> fs = {
      {"Welcome back", false},  // shown above the first question: dropped
      {"How do I", true},
      {", quickly", true},
      {"boil an egg?", true},
      {"Put it in (", false},
      {"boiling", false},
      {") water", false},
      {"for nine minutes.", false},
      {"Thanks", true},
  };
  EXPECT_EQ(turns_from_fragments(fs),
            (std::vector<Turn>{{"You", "How do I, quickly\nboil an egg?"},
                               {"Assistant", "Put it in (boiling) water\nfor nine minutes."},
                               {"You", "Thanks"}}));
  EXPECT_TRUE(turns_from_fragments({{"only the assistant", false}}).empty());
}

TEST(ScreenText, ConversationTestCountsCharacters) {
  auto turns = [](size_t chars) {
    std::string a(chars - 1, 'a');
    return std::vector<Turn>{{"You", "é"}, {"Assistant", a}};  // é is one character, two bytes
  };
  EXPECT_FALSE(passes_conversation_test(turns(199)));
  EXPECT_TRUE(passes_conversation_test(turns(200)));
  EXPECT_FALSE(passes_conversation_test({{"You", std::string(300, 'x')}}));
  EXPECT_FALSE(passes_conversation_test({{"Assistant", std::string(300, 'x')}}));
}

TEST(ScreenText, WalkCollectsTextAndImages) {
  FakeAccessibility ax;
  size_t root = element(ax, std::nullopt, "AXWebArea");
  said(ax, root, "user-message", "Question");
  size_t hidden = element(ax, root, "AXGroup", {"sr-only"});
  static_text(ax, hidden, "ChatGPT said:");
  size_t inside_hidden = element(ax, hidden, "AXGroup", {"markdown"});
  static_text(ax, inside_hidden, "never read");
  size_t answer = element(ax, root, "AXGroup", {"markdown"});
  static_text(ax, answer, "You said");       // interface phrase
  static_text(ax, answer, "You said that");  // merely begins with one
  static_text(ax, answer, "   ");
  image(ax, answer, "  LOGO ");
  image(ax, answer, std::nullopt, "A chart");  // no description at all: the title
  image(ax, answer, "", "ignored title");      // an empty description is still one
  image(ax, answer, std::nullopt);
  image(ax, answer, "Photo of a cat");
  image(ax, answer, "Photo of a cat");
  size_t nested = element(ax, answer, "AXGroup");  // no class: the answer's class holds
  static_text(ax, nested, "inner answer text");
  size_t quoted = element(ax, answer, "AXGroup", {"human"});
  static_text(ax, quoted, "quoted by the person");
  image(ax, root, "Photo of a cat");  // a repeat, but not of the last fragment
  std::vector<TextFragment> got = fragments_of(ax, root);
  EXPECT_EQ(texts(got), (std::vector<std::string>{
                            "Question", "You said that", "[an image was here: A chart]",
                            "[an image was here, which Vorn cannot read]", "[an image was here: Photo of a cat]",
                            "inner answer text", "quoted by the person", "[an image was here: Photo of a cat]"}));
  EXPECT_TRUE(got[0].user);
  EXPECT_FALSE(got[5].user);
  EXPECT_TRUE(got[6].user);
  EXPECT_FALSE(got[7].user);
  EXPECT_EQ(ax.open_handles(), 0);  // every element handed out was given back
}

TEST(ScreenText, WalkStopsBelowDepthSeventy) {
  FakeAccessibility ax;
  size_t root = element(ax, std::nullopt, "AXGroup");
  size_t cur = root;
  for (int depth = 1; depth <= 75; depth++) {
    cur = element(ax, cur, "AXGroup");
    static_text(ax, cur, "at " + std::to_string(depth + 1));  // one level below its group
  }
  std::vector<std::string> got = texts(fragments_of(ax, root));
  ASSERT_EQ(got.size(), 69u);
  EXPECT_EQ(got.back(), "at 70");
}

// A tree that loops (an element inside itself) or is huge is walked within
// the budget and the depth limit.
TEST(ScreenText, LoopsAndHugeTreesAreBounded) {
  FakeAccessibility looping;
  size_t a = element(looping, std::nullopt, "AXGroup");
  size_t b = element(looping, a, "AXGroup");
  static_text(looping, b, "again");
  looping.link(b, a);
  looping.link(b, b);
  std::vector<TextFragment> got = fragments_of(looping, a);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LE(looping.elements_read, 3 * kScreenWalkBudget);  // each visit lists at most 3 children

  FakeAccessibility huge;
  size_t root = element(huge, std::nullopt, "AXGroup");
  for (int i = 0; i < 300'000; i++) static_text(huge, root, "t");
  EXPECT_EQ(fragments_of(huge, root).size(), kScreenWalkBudget - 1);  // the root spends one
}

}  // namespace
}  // namespace vorn
