// An index that cannot be used is told, with why and where, and left as it
// is: a damaged file stays byte for byte and nothing is made over it or
// beside it; a folder or file that cannot be written says so.
#include "index/index_problem.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/files/folders.h"
#include "index/index_db.h"
#include "index/project_queries.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "tests/support/temp_home.h"

namespace vorn {

void PrintTo(const IndexProblem& p, std::ostream* os) {
  *os << "{readable " << p.readable << ", \"" << p.reason << "\", " << p.path << "}";
}

namespace {

// The names in a folder.
std::set<std::string> listing(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.insert(entry.path().filename().string());
  return names;
}

// An index with a conversation in it, closed (its log folded in).
std::string stored_index() {
  std::optional<Db> db = open_index();
  EXPECT_TRUE(db);
  if (db) {
    EXPECT_TRUE(put_session(
        *db, Session{"s1", "chatgpt", "Trip to Lisbon", "chatgpt", "", "", 1000, 2, 0}));
    EXPECT_TRUE(
        put_messages(*db, "s1", {{"You", "Plan three days"}, {"Assistant", "Alfama first"}}, "f"));
  }
  db.reset();
  return *index_path();
}

// A file or folder made read-only as a person's system can make it: for
// root, whom permission bits do not stop, a read-only mount of it (in a mount
// namespace of this test process's own); for anyone else, its write bits
// taken away. Put back at the end.
class ReadOnly {
 public:
  explicit ReadOnly(std::string path) : path_(std::move(path)) {
    if (::geteuid() == 0) {
      static const bool own_namespace =
          ::unshare(CLONE_NEWNS) == 0 &&
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
      mounted_ =
          own_namespace && ::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0;
      if (mounted_ && ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                              nullptr) != 0) {
        ::umount2(path_.c_str(), MNT_DETACH);
        mounted_ = false;
      }
      ok_ = mounted_;
      reason_ = std::strerror(EROFS);
    } else {
      struct stat st {};
      ok_ = ::stat(path_.c_str(), &st) == 0 && ::chmod(path_.c_str(), st.st_mode & ~0222) == 0;
      mode_ = st.st_mode & 07777;
      reason_ = std::strerror(EACCES);
    }
  }
  ~ReadOnly() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!mounted_ && ok_) ::chmod(path_.c_str(), mode_);
  }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;
  bool ok() const { return ok_; }
  // What the system says when it refuses to write there.
  const std::string& refusal() const { return reason_; }

 private:
  std::string path_;
  bool ok_ = false;
  bool mounted_ = false;
  mode_t mode_ = 0;
  std::string reason_;
};

TEST(IndexProblem, NoneForAnIndexThatOpensAndWrites) {
  testing::TempHome home;
  EXPECT_EQ(index_problem(), std::nullopt) << "a first start makes the index";
  EXPECT_TRUE(std::filesystem::exists(*index_path()));
  stored_index();
  EXPECT_EQ(index_problem(), std::nullopt);
}

// The first 4 KiB overwritten (the file's header and its table of tables),
// with noise or with zeros: told as not a database, and never made anew.
TEST(IndexProblem, ADamagedFileIsToldAndLeftByteForByte) {
  for (char fill : {'\0', '\x5a'}) {
    SCOPED_TRACE(fill == '\0' ? "zeros" : "noise");
    testing::TempHome home;
    std::string path = stored_index();
    std::string damaged = testing::read_file(path);
    ASSERT_GT(damaged.size(), 4096u);
    for (size_t i = 0; i < 4096; i++)
      damaged[i] = fill == '\0' ? '\0' : static_cast<char>(fill ^ (i * 31));
    home.write(".local/share/app.vorn.desktop/index.sqlite", damaged);
    std::set<std::string> before = listing(*data_dir());

    std::optional<IndexProblem> problem = index_problem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem,
              (IndexProblem{.readable = false, .reason = "file is not a database", .path = path}));
    // Every way the application opens it, again and again.
    for (int i = 0; i < 3; i++) {
      EXPECT_FALSE(open_index());
      EXPECT_FALSE(open_index_at(path));
      EXPECT_TRUE(index_problem());
    }
    EXPECT_EQ(testing::read_file(path), damaged) << "the damaged file changed";
    EXPECT_EQ(listing(*data_dir()), before) << "files were made beside it";
  }
}

// The data folder cannot be written: an index in it cannot be opened (SQLite
// needs to make its log beside it), and none is made where there was none.
TEST(IndexProblem, AFolderThatCannotBeWrittenIsNamed) {
  for (bool with_index : {true, false}) {
    SCOPED_TRACE(with_index ? "with an index" : "without one");
    testing::TempHome home;
    std::string folder = *data_dir();
    ASSERT_TRUE(make_dirs(folder, 0700));
    std::string path = with_index ? stored_index() : *index_path();
    std::string kept = testing::read_file(path);
    ReadOnly read_only(folder);
    if (!read_only.ok()) GTEST_SKIP() << "cannot make a folder read-only here";
    std::set<std::string> before = listing(folder);

    std::optional<IndexProblem> problem = index_problem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, (IndexProblem{.readable = false,
                                      .reason = "the folder it is in cannot be written (" +
                                                read_only.refusal() + ")",
                                      .path = path}));
    EXPECT_EQ(listing(folder), before);
    EXPECT_EQ(testing::read_file(path), kept);
  }
}

// The file itself cannot be written: SQLite opens it read-only without a
// word, so what it holds can be read, and nothing new can be kept.
TEST(IndexProblem, AFileThatCannotBeWrittenIsReadable) {
  testing::TempHome home;
  std::string path = stored_index();
  std::string kept = testing::read_file(path);
  ReadOnly read_only(path);
  if (!read_only.ok()) GTEST_SKIP() << "cannot make a file read-only here";
  std::optional<IndexProblem> problem = index_problem();
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem,
            (IndexProblem{.readable = true, .reason = read_only.refusal(), .path = path}));
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(index_counts(*db).sessions, 1);
  EXPECT_FALSE(put_session(*db, Session{"s2", "chatgpt", "t", "chatgpt", "", "", 2000, 2, 0}));
  db.reset();
  EXPECT_EQ(testing::read_file(path), kept);
}

TEST(IndexProblem, OneSentenceWithWhyAndWhere) {
  struct Case {
    IndexProblem problem;
    const char* sentence;
  } cases[] = {
      {{false, "file is not a database", "/home/ana/.local/share/app.vorn.desktop/index.sqlite"},
       "Vorn cannot open its index at /home/ana/.local/share/app.vorn.desktop/index.sqlite: file "
       "is not a database."},
      {{false, "the folder it is in cannot be written (Read-only file system)", "/d/index.sqlite"},
       "Vorn cannot open its index at /d/index.sqlite: the folder it is in cannot be written "
       "(Read-only file system)."},
      {{true, "Permission denied", "/d/index.sqlite"},
       "Vorn cannot write to its index at /d/index.sqlite: Permission denied."},
      {{false, "no home folder", ""}, "Vorn cannot open its index: no home folder."},
      {{false, "ends with its own stop.", "/d/index.sqlite"},
       "Vorn cannot open its index at /d/index.sqlite: ends with its own stop."},
  };
  for (const Case& c : cases) EXPECT_EQ(index_problem_sentence(c.problem), c.sentence);
}

}  // namespace
}  // namespace vorn
