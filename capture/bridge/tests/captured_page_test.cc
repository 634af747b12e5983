/*
 * Tests the three steps a captured page goes through. parse_incoming reads a request body, given
 * as an object or as a [source, title, text, capturedAt] array, into an Incoming.
 * captured_file_name derives a file name from the source, title and time. save_captured_page
 * writes the text into captured_dir. The saving tests run inside a TempHome, so the folder is
 * created under a scratch home and removed with it.
 */
#include "capture/bridge/captured_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Each body is paired with the fields it must yield. A missing capturedAt reads as 0, unknown keys
// (even a nested "source") are ignored, surrounding white space is accepted, and both ends of the
// int64 range read exactly.
TEST(CapturedPage, ParseAcceptsObjectsAndArrays) {
  struct Case {
    const char* body;
    const char* source;
    const char* title;
    const char* text;
    int64_t at;
  } cases[] = {
      {R"({"source":"ChatGPT","title":"T","text":"You:\nhi","capturedAt":1700000000123})",
       "ChatGPT", "T", "You:\nhi", 1700000000123},
      {R"({"source":"s","title":"t","text":"x"})", "s", "t", "x", 0},
      {R"({"url":"https://x","source":"s","title":"t","text":"x","extra":{"source":1}})", "s",
       "t", "x", 0},
      {R"( {"source":"s","title":"t","text":"x","capturedAt":-5} )", "s", "t", "x", -5},
      {R"(["s","t","x"])", "s", "t", "x", 0},
      {R"(["s","t","x",9223372036854775807])", "s", "t", "x", INT64_MAX},
      {R"({"source":"s","title":"t","text":"x","capturedAt":-9223372036854775808})", "s", "t",
       "x", INT64_MIN},
  };
  for (const Case& c : cases) {
    std::optional<Incoming> page = parse_incoming(c.body);
    ASSERT_TRUE(page) << c.body;
    EXPECT_EQ(page->source, c.source);
    EXPECT_EQ(page->title, c.title);
    EXPECT_EQ(page->text, c.text);
    EXPECT_EQ(page->captured_at, c.at) << c.body;
  }
}

// Each body here lacks text or has text that is not a string. Or its capturedAt is a string, null,
// fractional, written with a decimal point, or one past INT64_MAX. Or it gives a page key twice,
// has anything after the value, or is an array of the wrong length or element kinds.
TEST(CapturedPage, ParseRefusesWhatIsNotAPage) {
  const char* bad[] = {
      "",
      "null",
      "\"text\"",
      R"({"source":"s","title":"t"})",
      R"({"source":"s","title":"t","text":5})",
      R"({"source":"s","title":"t","text":"x","capturedAt":"1"})",
      R"({"source":"s","title":"t","text":"x","capturedAt":1.5})",
      R"({"source":"s","title":"t","text":"x","capturedAt":1.0})",
      R"({"source":"s","title":"t","text":"x","capturedAt":9223372036854775808})",
      R"({"source":"s","title":"t","text":"x","capturedAt":null})",
      R"({"source":"s","title":"t","text":"x","source":"again"})",
      R"({"source":"s","title":"t","text":"x","capturedAt":1,"capturedAt":2})",
      R"({"source":"s","title":"t","text":"x"} trailing)",
      R"({"source":"s","title":"t","text":"x"}{})",
      R"(["s","t"])",
      R"(["s","t","x",1,"more"])",
      R"(["s","t",3])",
      R"(["s","t","x",[[[[[]]]]]])",
  };
  for (const char* body : bad) EXPECT_EQ(parse_incoming(body), std::nullopt) << body;
  // A NUL byte is no end of the body: what follows it is text after the value.
  for (std::string_view tail : {std::string_view("\0junk", 5), std::string_view("\0", 1)}) {
    std::string body = R"({"source":"s","title":"t","text":"x"})" + std::string(tail);
    EXPECT_EQ(parse_incoming(body), std::nullopt) << ::testing::PrintToString(body);
  }
  // Nesting too deep to walk safely is refused, not just dropped.
  std::string deep = R"(["s","t","x",)" + std::string(2000, '[') + std::string(2000, ']') + "]";
  EXPECT_EQ(parse_incoming(deep), std::nullopt);
  // Duplicates inside members the page does not have do not matter.
  EXPECT_TRUE(parse_incoming(R"({"source":"s","title":"t","text":"x","m":{"a":1,"a":2}})"));
}

// The source is lower-cased, even É to é, while the title keeps its case. Each other character
// such as ':', ' ', '?' or '/' becomes a dash, and trailing ones are dropped: "Plan: Q3 - Launch?"
// gives "Plan--Q3---Launch". A title left empty becomes "conversation". A negative time is written
// as 0. Control characters and U+2028 vanish from the source, but a NUL in the title becomes a
// dash.
TEST(CapturedPage, FileNames) {
  std::string greek;
  // 60 alphas make 120 bytes. The expected name keeps 50 bytes, which is 25 whole characters.
  for (int i = 0; i < 60; i++) greek += "\xce\xb1";  // α, two bytes each
  std::string fifty_bytes_of_alpha;
  for (int i = 0; i < 25; i++) fifty_bytes_of_alpha += "\xce\xb1";
  struct Case {
    std::string source;
    std::string title;
    int64_t at;
    std::string name;
  } cases[] = {
      {"ChatGPT", "Plan: Q3 - Launch?", 1700000000123, "chatgpt-Plan--Q3---Launch-1700000000123.md"},
      {"Claude", "?!...", 5, "claude-conversation-5.md"},
      {"Claude", "", 5, "claude-conversation-5.md"},
      {"x", greek, 0, "x-" + fifty_bytes_of_alpha + "-0.md"},
      {"x", "title", -42, "x-title-0.md"},
      {"GitHub/Copilot", "t", 1, "github-copilot-t-1.md"},
      {"ÉCOLE", "Ünïcode Mix 42", 1, "école-Ünïcode-Mix-42-1.md"},
      {"../../etc", "passwd", 1, "..-..-etc-passwd-1.md"},
      {std::string("a\0b\nc\x7f\r\xe2\x80\xa8" "d", 11), "t", 1, "abcd-t-1.md"},
      {std::string(80, 's'), "t", 1, std::string(50, 's') + "-t-1.md"},
      {"s", std::string("a\0b", 3), 1, "s-a-b-1.md"},
  };
  for (const Case& c : cases) {
    Incoming page{c.source, c.title, "", c.at};
    EXPECT_EQ(captured_file_name(page), c.name) << c.source << " / " << c.title;
  }
}

// The first save writes the text byte for byte, NUL included, into a folder with mode 0700. A
// second save under the same name goes to a "-2" name and leaves the first file as it was.
TEST(CapturedPage, SaveWritesTheTextExactlyAndNeverReplacesAFile) {
  testing::TempHome home;
  Incoming page{"ChatGPT", "Same title", std::string("You:\nhi\0there\n", 15), 1000};
  std::optional<std::string> first = save_captured_page(page);
  ASSERT_TRUE(first);
  EXPECT_EQ(fs::path(*first).filename(), "chatgpt-Same-title-1000.md");
  EXPECT_EQ(testing::read_file(*first), page.text);
  struct stat st {};
  ASSERT_EQ(stat(fs::path(*first).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  page.text = "second";
  std::optional<std::string> second = save_captured_page(page);
  ASSERT_TRUE(second);
  EXPECT_EQ(fs::path(*second).filename(), "chatgpt-Same-title-1000-2.md");
  EXPECT_EQ(testing::read_file(*first), std::string("You:\nhi\0there\n", 15));
  EXPECT_EQ(testing::read_file(*second), "second");

  // A link planted under the next name is neither followed nor replaced.
  std::string target = home.write("elsewhere.txt", "keep");
  std::string dir = fs::path(*first).parent_path().string();
  // A link stands at the "-3" name, so the save must pass over it to "-4". The file the link
  // points at still reads "keep".
  ASSERT_EQ(symlink(target.c_str(), (dir + "/chatgpt-Same-title-1000-3.md").c_str()), 0);
  page.text = "third";
  std::optional<std::string> third = save_captured_page(page);
  ASSERT_TRUE(third);
  EXPECT_EQ(fs::path(*third).filename(), "chatgpt-Same-title-1000-4.md");
  EXPECT_EQ(testing::read_file(target), "keep");
}

// In the first case a regular file stands where captured_dir should be, and the save is expected
// to return nullopt.
TEST(CapturedPage, SaveFailsCleanlyWhenTheFolderCannotBeWritten) {
  testing::TempHome home;
  // A file where the folder should be.
  std::optional<std::string> dir = captured_dir();
  ASSERT_TRUE(dir);
  fs::create_directories(fs::path(*dir).parent_path());
  std::ofstream(*dir) << "not a folder";
  EXPECT_EQ(save_captured_page({"s", "t", "x", 1}), std::nullopt);

  // A process running as root writes regardless of permission bits, so the read-only folder case
  // runs only for other users.
  if (geteuid() != 0) {  // root writes anywhere
    fs::remove(*dir);
    fs::create_directories(*dir);
    fs::permissions(*dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(save_captured_page({"s", "t", "x", 1}), std::nullopt);
    // The refused save must leave no partial or empty file behind in the folder.
    EXPECT_TRUE(fs::is_empty(*dir));
  }
}

}  // namespace
}  // namespace vorn
