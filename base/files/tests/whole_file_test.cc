/*
 * Tests the whole_file readers and replace_file against real files, FIFOs, links and folders made
 * under a TempHome, and checks shell_quote by running its output through /bin/sh. The readers are
 * checked for the ReadProblem each kind of entry gives. The writer is checked on what it must
 * keep: mode, owner, group, a link's target and a hard-linked file's text. After each write the
 * folder is listed to show that no temporary file is left behind.
 */
#include "base/files/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/text/shell_quote.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Sorted, so that the result can be compared with a fixed vector whatever order the directory
// iterator yields; tests use it to see that no ".tmp" file remains.
std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the set-id and sticky bits along with the permissions and drops the file-type bits; it
// uses EXPECT because gtest's ASSERT macros need a void function.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ReadRegularFile, RegularFilesOnlyNeverBlocking) {
  testing::TempHome home;
  std::string file = home.write("a.json", "{\"a\": 1}");
  std::string fifo = home.at("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nobody writes it: opening it for reading would hang
  ASSERT_EQ(symlink(file.c_str(), home.at("link").c_str()), 0);
  fs::create_directories(home.at("folder"));

  EXPECT_EQ(read_regular_file(file, 100), "{\"a\": 1}");
  EXPECT_EQ(read_regular_file(file, 8), "{\"a\": 1}");  // exactly the cap
  // Eight bytes against a cap of 7: the size from the stat already exceeds the cap, so nothing is
  // read.
  EXPECT_EQ(read_regular_file(file, 7), std::unexpected(ReadProblem::kTooLarge));
  // The head reader skips the size check and reads at most cap bytes.
  EXPECT_EQ(read_regular_file_head(file, 4), "{\"a\"");
  EXPECT_EQ(read_regular_file(home.at("none"), 100), std::unexpected(ReadProblem::kMissing));
  // A regular file used as a folder gives ENOTDIR, which problem_of counts as missing.
  EXPECT_EQ(read_regular_file(home.at("a.json/x"), 100), std::unexpected(ReadProblem::kMissing));
  EXPECT_EQ(read_regular_file(fifo, 100), std::unexpected(ReadProblem::kNotRegular));
  // The stat does not follow the link, so the link itself is seen and refused even though its
  // target is a regular file.
  EXPECT_EQ(read_regular_file(home.at("link"), 100), std::unexpected(ReadProblem::kNotRegular));
  EXPECT_EQ(read_regular_file(home.at("folder"), 100), std::unexpected(ReadProblem::kNotRegular));
  // A character device fails the S_ISREG check before any open.
  EXPECT_EQ(read_regular_file("/dev/null", 100), std::unexpected(ReadProblem::kNotRegular));
  if (geteuid() != 0) {  // root reads anything
    // With no permission bits the open fails with EACCES, which maps to kUnreadable.
    chmod(file.c_str(), 0);
    EXPECT_EQ(read_regular_file(file, 100), std::unexpected(ReadProblem::kUnreadable));
  }
}

TEST(ResolveFileLink, KeepsTheLinkByNamingItsTarget) {
  testing::TempHome home;
  std::string real = home.write("dotfiles/claude.json", "{}");
  // The relative target is resolved from the link's own folder, so the chain here is
  // ".claude.json" to hop to dotfiles/claude.json.
  ASSERT_EQ(symlink("dotfiles/claude.json", home.at("hop").c_str()), 0);  // relative
  ASSERT_EQ(symlink(home.at("hop").c_str(), home.at(".claude.json").c_str()), 0);
  ASSERT_EQ(symlink(home.at("gone").c_str(), home.at("dangling").c_str()), 0);
  ASSERT_EQ(symlink(home.at("loop").c_str(), home.at("loop").c_str()), 0);
  // realpath also resolves any links in the home folder's own path, so the expected value has to
  // be canonical too.
  std::string real_resolved = fs::canonical(real).string();

  EXPECT_EQ(resolve_file_link(home.at(".claude.json")), real_resolved);
  // Only a link is resolved; a plain file's path comes back as given, not canonicalized.
  EXPECT_EQ(resolve_file_link(real), real);
  EXPECT_EQ(resolve_file_link(home.at("absent.json")), home.at("absent.json"));
  EXPECT_EQ(resolve_file_link(home.at("dangling")), std::nullopt);
  // realpath fails on a dangling link and on a loop, and either failure gives nullopt.
  EXPECT_EQ(resolve_file_link(home.at("loop")), std::nullopt);
}

TEST(ReplaceFile, KeepsTheModeAndLeavesNoTemporaryFile) {
  testing::TempHome home;
  std::string dir = home.at("cfg");
  std::string file = home.write("cfg/settings.json", "old");
  // replace_file copies the old st_mode bits onto the temporary file with fchmod, so 0640
  // survives.
  chmod(file.c_str(), 0640);
  ASSERT_EQ(replace_file(file, "new text\n"), ReplaceOutcome::kReplaced);
  EXPECT_EQ(testing::read_file(file), "new text\n");
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"settings.json"});

  // A new file gets the asked-for mode (less the umask).
  ASSERT_EQ(replace_file(dir + "/fresh.json", "{}"), ReplaceOutcome::kReplaced);
  // The umask can only be read by setting it, so it is put back at once.
  mode_t mask = umask(0);
  umask(mask);
  // For example, with umask 022, 0600 & ~022 stays 0600.
  EXPECT_EQ(mode_of(dir + "/fresh.json"), 0600u & ~mask);
  ReplaceOptions wide;
  wide.new_file_mode = 0644;
  ASSERT_EQ(replace_file(dir + "/shared.md", "x", wide), ReplaceOutcome::kReplaced);
  // With umask 022, 0644 is kept; with umask 077 it would become 0600.
  EXPECT_EQ(mode_of(dir + "/shared.md"), 0644u & ~mask);
}

TEST(ReplaceFile, AbandonedOrFailedWritesLeaveTheOldFile) {
  testing::TempHome home;
  std::string dir = home.at("cfg");
  std::string file = home.write("cfg/settings.json", "old");
  int asked = 0;
  ReplaceOptions options;
  options.still_current = [&] {
    asked++;
    // The new text is complete on disk when the question is asked.
    for (const std::string& name : folder_entries(dir)) {
      if (name.ends_with(".tmp")) {
        EXPECT_EQ(testing::read_file(dir + "/" + name), "new");
      }
    }
    return false;
  };
  // still_current is asked once, after the fsync and close and before the rename, and its false
  // answer unlinks the temporary file.
  EXPECT_EQ(replace_file(file, "new", options), ReplaceOutcome::kAbandoned);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(testing::read_file(file), "old");
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"settings.json"});

  // The temporary file cannot be created in a missing folder, and replace_file never creates
  // folders.
  EXPECT_EQ(replace_file(home.at("no-folder/x.json"), "new"), ReplaceOutcome::kFailed);
  EXPECT_FALSE(fs::exists(home.at("no-folder")));
  // A folder at the name cannot be replaced by a file.
  fs::create_directories(dir + "/sub/inner");
  // rename cannot put a file over a non-empty folder, so the temporary file is unlinked and the
  // folder stays.
  EXPECT_EQ(replace_file(dir + "/sub", "new"), ReplaceOutcome::kFailed);
  EXPECT_TRUE(fs::is_directory(dir + "/sub/inner"));
  EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"settings.json", "sub"}));
}

TEST(ReplaceFile, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  testing::TempHome home;
  std::string target = home.write("elsewhere/precious", "keep");
  std::string link = home.at("cfg/link.json");
  fs::create_directories(home.at("cfg"));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // rename swaps the directory entry itself, so the link is replaced and its target is never
  // opened.
  ASSERT_EQ(replace_file(link, "new"), ReplaceOutcome::kReplaced);
  EXPECT_EQ(testing::read_file(target), "keep");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file(link), "new");
}

// Run as the superuser (as the tests are in CI), a write to a file of the
// person's must leave it theirs: one that came back owned by root is one
// they can no longer change.
TEST(ReplaceFile, TheOwnerAndGroupAreKept) {
  // The chown calls that set up the cases need the superuser.
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can hand a file to another user";
  testing::TempHome home;
  struct Case {
    const char* what;
    uid_t uid;
    gid_t gid;
    unsigned mode;
  } cases[] = {
      {"another user's file", 65534, 65534, 0644},
      {"owner root, another group", 0, 65534, 0660},
      {"set-group-id kept after the owner changes", 65534, 65534, 02640},
  };
  for (const Case& c : cases) {
    std::string file = home.write("cfg/settings.json", "old");
    ASSERT_EQ(chown(file.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    ASSERT_EQ(replace_file(file, "new"), ReplaceOutcome::kReplaced) << c.what;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid) << c.what;
    EXPECT_EQ(st.st_gid, c.gid) << c.what;
    // 02640 holds only because fchmod runs after fchown, which may clear the set-group-id bit.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(testing::read_file(file), "new") << c.what;
    EXPECT_EQ(folder_entries(home.at("cfg")), std::vector<std::string>{"settings.json"}) << c.what;
    // Removed so that the next case starts from a newly created file rather than one already
    // handed to another owner.
    fs::remove(file);
  }
}

// A file with a second name (a dotfiles folder keeping a hard link to it) is
// not replaced: the other name would keep the old text without anyone told.
TEST(ReplaceFile, AHardLinkedFileIsLeftWithBothNames) {
  testing::TempHome home;
  std::string file = home.write("cfg/settings.json", "old");
  std::string copy = home.at("dotfiles/settings.json");
  fs::create_directories(home.at("dotfiles"));
  ASSERT_EQ(link(file.c_str(), copy.c_str()), 0);
  // Either name has st_nlink 2, so replace_file returns before creating any temporary file.
  EXPECT_EQ(replace_file(file, "new"), ReplaceOutcome::kHardLinked);
  EXPECT_EQ(replace_file(copy, "new"), ReplaceOutcome::kHardLinked);
  EXPECT_EQ(testing::read_file(file), "old");
  EXPECT_EQ(testing::read_file(copy), "old");
  EXPECT_EQ(fs::hard_link_count(file), 2u);
  EXPECT_EQ(folder_entries(home.at("cfg")), std::vector<std::string>{"settings.json"});
  // With the second name gone, the file is replaced as any other.
  fs::remove(copy);
  // With the count back at 1, the usual temporary-file-and-rename path runs.
  EXPECT_EQ(replace_file(file, "new"), ReplaceOutcome::kReplaced);
  EXPECT_EQ(testing::read_file(file), "new");
}

TEST(ShellQuote, TheShellReceivesTheTextUnchanged) {
  for (std::string text : {"", "plain", "/opt/My Apps/vorn-mcp", "it's", "''", "a'b'c",
                           "$HOME `id` $(id) \\n \"q\" ; & | < > * ?", "line\nfeed", "~/x",
                           "\t tab"}) {
    testing::ProgramResult r =
        testing::run_program({"/bin/sh", "-c", "printf %s " + shell_quote(text)});
    EXPECT_EQ(r.status, 0) << text;
    EXPECT_EQ(r.out, text);
  }
  // Each quote closes the single-quoted run, adds an escaped quote and reopens it.
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace vorn
