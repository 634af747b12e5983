// Unpacking archives from outside: a good one lands whole with sane modes;
// every entry that could reach outside the folder, or a link, a device, too
// many entries or too many bytes, fails the whole archive and writes nothing
// outside the destination.
#include "platform/net/zip_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_home.h"
#include "tests/support/zip_fixture.h"

namespace vorn::platform {
namespace {

using testing::make_zip;
using testing::ZipEntry;
using Kind = ZipEntry::Kind;

class ZipExtract : public ::testing::Test {
 protected:
  std::string archive(const std::vector<ZipEntry>& entries) {
    return home.write("in.zip", make_zip(entries));
  }
  std::string dest() {
    std::string d = home.at("out/ext");
    std::filesystem::create_directories(d);
    return d;
  }
  testing::TempHome home;
};

TEST_F(ZipExtract, UnpacksFilesAndFolders) {
  std::string zip = archive({{"manifest.json", R"({"manifest_version":3})"},
                             {"icons/", "", Kind::kFolder},
                             {"icons/icon-16.png", std::string("\x89PNG\0\1", 6)},
                             {"deep/er/content.js", "// js"}});
  std::string out = dest();
  auto r = extract_zip(zip, out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(testing::read_file(out + "/manifest.json"), R"({"manifest_version":3})");
  EXPECT_EQ(testing::read_file(out + "/icons/icon-16.png"), std::string("\x89PNG\0\1", 6));
  EXPECT_EQ(testing::read_file(out + "/deep/er/content.js"), "// js");
  struct stat st;
  ASSERT_EQ(::stat((out + "/manifest.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777 & ~0022u, 0644u & ~0022u);
}

TEST_F(ZipExtract, RefusesWhatCouldEscapeOrIsNoPlainFile) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* why;
  };
  std::vector<Case> cases = {
      // The reason is the end of a sentence the person reads.
      {"a parent step", {{"ok.txt", "1"}, {"../escaped.txt", "x"}},
       "an entry escapes its folder (\"../escaped.txt\")"},
      {"a parent step inside", {{"a/../../escaped.txt", "x"}},
       "an entry escapes its folder (\"a/../../escaped.txt\")"},
      {"an absolute name", {{"/tmp/vorn-zip-absolute.txt", "x"}},
       "an entry escapes its folder (\"/tmp/vorn-zip-absolute.txt\")"},
      {"a dot component", {{"./a.txt", "x"}},
       "an entry's name is not a plain relative one (\"./a.txt\")"},
      {"an empty component", {{"a//b.txt", "x"}},
       "an entry's name is not a plain relative one (\"a//b.txt\")"},
      {"a name of control characters", {{"../\x1b[2J\nx", "x"}},
       "an entry escapes its folder (\"../ [2J x\")"},
      {"a symlink out",
       {{"link", "../../", Kind::kSymlink}, {"link/escaped.txt", "x"}},
       "an entry is not a plain file or folder (\"link\")"},
      {"a symlink inside", {{"a.txt", "x"}, {"b", "a.txt", Kind::kSymlink}},
       "an entry is not a plain file or folder (\"b\")"},
      {"a device", {{"dev", "", Kind::kDevice}}, "an entry is not a plain file or folder (\"dev\")"},
      {"a duplicate name", {{"a.txt", "one"}, {"a.txt", "two"}}, "cannot write \"a.txt\""},
      {"no entries", {}, "the archive is empty"},
  };
  for (const Case& c : cases) {
    std::string zip = archive(c.entries);
    std::string out = dest();
    auto r = extract_zip(zip, out);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().find(c.why), std::string::npos) << c.what << ": " << r.error();
    EXPECT_FALSE(std::filesystem::exists(home.at("out/escaped.txt"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(home.at("escaped.txt"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists("/tmp/vorn-zip-absolute.txt")) << c.what;
    std::filesystem::remove_all(out);
  }
}

TEST_F(ZipExtract, LimitsEntriesAndBytes) {
  std::vector<ZipEntry> many;
  for (int i = 0; i < 11; ++i) many.push_back({"f" + std::to_string(i), "x"});
  std::string out = dest();
  EXPECT_FALSE(extract_zip(archive(many), out, {.max_entries = 10, .max_total_bytes = 1000}));
  std::filesystem::remove_all(out);
  many.pop_back();
  EXPECT_TRUE(extract_zip(archive(many), dest(), {.max_entries = 10, .max_total_bytes = 1000}));

  // Bytes are counted as they come out: a small archive of zeros that
  // inflates past the cap is stopped.
  std::string bomb = archive({{"zeros", std::string(4 << 20, '\0')}});
  EXPECT_LT(testing::read_file(bomb).size(), 100000u);
  std::filesystem::remove_all(home.at("out"));
  EXPECT_FALSE(extract_zip(bomb, dest(), {.max_entries = 10, .max_total_bytes = 1 << 20}));
}

// An entry is extended to the size it declares when it is finished, however
// few bytes came out of it: 55 bytes with one empty deflate stream declaring
// 4,294,967,294 bytes left a 4 GiB sparse file behind.
TEST_F(ZipExtract, ADeclaredSizeOverTheLimitIsRefused) {
  // One local entry (33 bytes) and 22 bytes after it.
  const std::string sparse(
      "\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00"
      "\x00\x00\xfe\xff\xff\xff\x01\x00\x00\x00\x61\x03\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
      55);
  std::string out = dest();
  auto unpacked = extract_zip(home.write("sparse.zip", sparse), out);
  ASSERT_FALSE(unpacked);
  EXPECT_NE(unpacked.error().find("more than"), std::string::npos) << unpacked.error();
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(out + "/a", ec);
  EXPECT_TRUE(ec || size <= ZipLimits{}.max_total_bytes) << size;

  // Declared sizes count against what is left: two entries of 600 declared
  // bytes each do not fit in 1,000.
  std::string two = archive({{"a", std::string(600, 'x')}, {"b", std::string(600, 'y')}});
  std::filesystem::remove_all(home.at("out"));
  EXPECT_FALSE(extract_zip(two, dest(), {.max_entries = 10, .max_total_bytes = 1000}));
  std::filesystem::remove_all(home.at("out"));
  EXPECT_TRUE(extract_zip(two, dest(), {.max_entries = 10, .max_total_bytes = 1200}));
}

// One entry can make many folders: 120 KB naming 30,000 nested ones made a
// tree that cannot be removed by ordinary means. Every folder counts, made
// on the way or named, and names are bounded in length and depth; all is
// checked before the entry is written.
TEST_F(ZipExtract, LimitsFoldersDepthAndNameLength) {
  std::string nested;
  for (int i = 0; i < 30000; i++) nested += "a/";
  std::string deep_zip = home.write("deep.zip", make_zip({{nested, "", Kind::kFolder}}));
  EXPECT_LT(testing::read_file(deep_zip).size(), 130000u);
  std::vector<ZipEntry> wide;  // 600 files, each in a folder of its own: 1,200 made
  for (int i = 0; i < 600; i++) wide.push_back({"d" + std::to_string(i) + "/f", "x"});
  std::string seventeen;
  for (int i = 0; i < 16; i++) seventeen += "d/";
  struct Case {
    const char* what;
    std::string zip;
    const char* why;
  } cases[] = {
      {"30,000 nested folders in one entry", deep_zip,
       "an entry's name is longer than 1024 bytes"},
      {"17 levels",
       home.write("levels.zip", make_zip({{"manifest.json", "{}"}, {seventeen + "f.js", "x"}})),
       "its folders are nested deeper than 16 (\"d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/f.js\")"},
      {"a folder of each file", home.write("wide.zip", make_zip(wide)),
       "it makes more than 1000 files and folders"},
  };
  for (const Case& c : cases) {
    std::string out = dest();
    auto r = extract_zip(c.zip, out);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().find(c.why), std::string::npos) << c.what << ": " << r.error();
    EXPECT_FALSE(std::filesystem::exists(out + "/a")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(out + "/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d")) << c.what;
    std::error_code ec;
    std::filesystem::remove_all(home.at("out"), ec);
    EXPECT_FALSE(ec) << c.what << ": " << ec.message();
  }

  // Within the limits: 16 levels, and a thousand files and folders in all.
  std::string sixteen = seventeen.substr(2);
  ASSERT_TRUE(extract_zip(archive({{sixteen + "f.js", "x"}}), dest()));
  std::filesystem::remove_all(home.at("out"));
  wide.resize(500);
  ASSERT_TRUE(extract_zip(archive(wide), dest()));
  std::filesystem::remove_all(home.at("out"));
  // Folders named by several entries count once.
  std::vector<ZipEntry> shared = {{"icons/", "", Kind::kFolder}};
  for (int i = 0; i < 9; i++) shared.push_back({"icons/" + std::to_string(i) + ".png", "png"});
  EXPECT_TRUE(extract_zip(archive(shared), dest(), {.max_entries = 10}));
  std::filesystem::remove_all(home.at("out"));
  shared.push_back({"icons/9.png", "png"});
  EXPECT_FALSE(extract_zip(archive(shared), dest(), {.max_entries = 10}));
}

TEST_F(ZipExtract, NotAnArchive) {
  std::string out = dest();
  EXPECT_FALSE(extract_zip(home.write("page.html", "<html>Not found</html>"), out));
  EXPECT_FALSE(extract_zip(home.at("missing.zip"), out));
  EXPECT_FALSE(extract_zip(archive({{"a", "b"}}), home.at("no-such-folder")));
}

}  // namespace
}  // namespace vorn::platform
