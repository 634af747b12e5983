#include "capture/transcripts/transcript_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_home.h"

namespace vorn {
namespace {

std::vector<std::string> all_lines(const std::string& path) {
  std::vector<std::string> out;
  LineReader r(path);
  while (std::optional<std::string_view> line = r.next()) out.emplace_back(*line);
  return out;
}

TEST(LineReader, SplitsAtLineFeedsOnly) {
  testing::TempHome home;
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},            // truncated last line is still handed out
      {"a\r\n\nb", {"a\r", "", "b"}},  // "\r" stays, empty lines are lines
      {std::string("x\0y\n\xff\xfe", 6), {std::string("x\0y", 3), "\xff\xfe"}},
  };
  for (const Case& c : cases) {
    std::string path = home.write("f.jsonl", c.content);
    EXPECT_EQ(all_lines(path), c.lines) << c.content;
  }
}

TEST(LineReader, LinesLongerThanOneReadArriveWhole) {
  testing::TempHome home;
  std::string big(700 * 1024, 'q');
  std::string path = home.write("f.jsonl", "first\n" + big + "\nlast");
  std::vector<std::string> lines = all_lines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], big);
  EXPECT_EQ(lines[2], "last");
}

TEST(LineReader, RefusesWhatItCannotOrShouldNotRead) {
  testing::TempHome home;
  EXPECT_FALSE(LineReader(home.at("missing.jsonl")).ok());
  EXPECT_FALSE(LineReader(home.path()).ok());  // a folder
  // A sparse file just over the cap is never read.
  std::string big = home.at("big.jsonl");
  { std::ofstream(big) << "x"; }
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kTranscriptMaxBytes + 1)), 0);
  EXPECT_FALSE(LineReader(big).ok());
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kTranscriptMaxBytes)), 0);
  EXPECT_TRUE(LineReader(big).ok());
  EXPECT_EQ(read_small_file(big, 10), std::nullopt);
}

TEST(FileNames, ExtensionAndStem) {
  EXPECT_EQ(file_extension("abc.jsonl"), "jsonl");
  EXPECT_EQ(file_extension("a.b.jsonl"), "jsonl");
  EXPECT_EQ(file_extension("abc.JSONL"), "JSONL");
  EXPECT_EQ(file_extension(".jsonl"), std::nullopt);
  EXPECT_EQ(file_extension("abc"), std::nullopt);
  EXPECT_EQ(file_stem("a.b.jsonl"), "a.b");
  EXPECT_EQ(file_stem(".jsonl"), ".jsonl");
  EXPECT_EQ(file_stem("bad\xff.jsonl"), "bad\xef\xbf\xbd");
}

TEST(ListFolder, UnreadableFolderGivesNothing) {
  testing::TempHome home;
  home.write("d/a.jsonl", "x");
  home.write("d/sub/b.jsonl", "y");
  std::vector<std::string> names = list_folder(home.at("d"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.jsonl", "sub"}));
  EXPECT_TRUE(list_folder(home.at("nope")).empty());
  if (geteuid() != 0) {  // root reads any folder
    chmod(home.at("d").c_str(), 0);
    EXPECT_TRUE(list_folder(home.at("d")).empty());
  }
}

}  // namespace
}  // namespace vorn
