#include "capture/transcripts/transcript_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "capture/transcripts/tests/lowered_limits.h"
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

// The zeros an interrupted append leaves before the next line are dropped,
// however many, and counted; NULs within a line stay.
TEST(LineReader, NulBytesBeforeALineAreDroppedAndCounted) {
  testing::TempHome home;
  const std::string nul(1, '\0');
  struct Case {
    std::string content;
    std::vector<std::string> lines;
    NulRuns runs;
  } cases[] = {
      {"a\n" + std::string(4096, '\0') + "{\"b\":1}\nc", {"a", "{\"b\":1}", "c"}, {1, 4096}},
      {nul + "a" + nul + "b\n" + nul + nul + "\n", {"a" + nul + "b", ""}, {2, 3}},
      {std::string(700 * 1024, '\0') + "tail", {"tail"}, {1, 700 * 1024}},
      {std::string(300 * 1024, '\0'), {}, {1, 300 * 1024}},
      {"plain\n", {"plain"}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::string path = home.write("f.jsonl", c.content);
    LineReader r(path);
    std::vector<std::string> lines;
    while (std::optional<std::string_view> line = r.next()) lines.emplace_back(*line);
    EXPECT_EQ(lines, c.lines) << c.content.size();
    EXPECT_EQ(r.nul_runs(), c.runs) << c.content.size();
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
  // A sparse file just over a cap asked for is never read; without one it is.
  std::string big = home.at("big.jsonl");
  { std::ofstream(big) << "x"; }
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kTranscriptMaxBytes + 1)), 0);
  EXPECT_FALSE(LineReader(big, kTranscriptMaxBytes).ok());
  EXPECT_TRUE(LineReader(big).ok());
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kTranscriptMaxBytes)), 0);
  EXPECT_TRUE(LineReader(big, kTranscriptMaxBytes).ok());
  EXPECT_EQ(read_small_file(big, 10), std::nullopt);
}

// A line longer than the limit is never held whole: it comes as a bounded
// copy of its JSON that says it was cut (or, not being JSON, as its first
// bytes), and the lines around it come as they are.
TEST(LineReader, ALineTooLongToHoldComesCut) {
  testing::TempHome home;
  testing::LoweredLimits limits({1000, 1 << 20});
  std::string big(300 * 1024, 'b');  // longer than one read of the file
  std::string json_line = R"({"message":{"content":")" + big + R"("},"type":"user"})";
  std::string path = home.write(
      "f.jsonl", "first\n" + json_line + "\nmiddle\n" + std::string(5000, '{') + "\nlast");
  LineReader r(path);
  std::vector<std::pair<std::string, bool>> lines;
  std::vector<uint64_t> sizes;
  while (std::optional<std::string_view> line = r.next()) {
    lines.emplace_back(std::string(*line), r.cut());
    sizes.push_back(r.line_bytes());
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::pair(std::string("first"), false));
  EXPECT_TRUE(lines[1].second);
  EXPECT_EQ(lines[1].first,
            R"({"message":{"content":")" + big.substr(0, 1000) + R"("},"type":"user"})");
  EXPECT_EQ(sizes[1], json_line.size());
  EXPECT_EQ(lines[2], std::pair(std::string("middle"), false));
  EXPECT_TRUE(lines[3].second);
  EXPECT_EQ(lines[3].first, std::string(5000, '{'));  // not JSON: its first bytes
  EXPECT_EQ(lines[4], std::pair(std::string("last"), false));
}

// The stamp moves with every change of the bytes a listing can see without
// reading them, and one taken right after a change never equals a later one.
TEST(FileStamp, MovesWithEveryChangeAndSaysWhenTooFresh) {
  FileInfo fi;
  fi.size = 10;
  fi.mtime_ms = 1000;
  fi.inode = 7;
  fi.change_ns = 5'000'000'000;
  const int64_t later = fi.change_ns + kStampSettleNs + 1;
  std::string settled = file_stamp(fi, later);
  EXPECT_EQ(settled, "10:1000:7:5000000000");
  for (auto change : std::vector<void (*)(FileInfo&)>{
           [](FileInfo& f) { f.size++; }, [](FileInfo& f) { f.mtime_ms++; },
           [](FileInfo& f) { f.inode++; }, [](FileInfo& f) { f.change_ns++; }}) {
    FileInfo other = fi;
    change(other);
    EXPECT_NE(file_stamp(other, later + 1), settled);
  }
  std::string fresh = file_stamp(fi, fi.change_ns + kStampSettleNs);
  EXPECT_EQ(fresh, settled + ":unsettled");
  EXPECT_EQ(file_stamp(fi, fi.change_ns), fresh);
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
