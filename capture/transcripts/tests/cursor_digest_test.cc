// The Cursor workspace digest: a workspace whose files did not change is
// listed from the index without opening its database, and any change to the
// database, its write-ahead log or workspace.json is read, even one that keeps
// the size and the modification time.
#include "capture/transcripts/cursor_digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "capture/transcripts/cursor_chats.h"
#include "index/index_db.h"
#include "tests/support/agent_fixtures.h"

namespace vorn {
namespace {

using fixtures::make_state_db;
using fixtures::put_item;

constexpr const char* kWorkspace = ".config/Cursor/User/workspaceStorage/ws";

json chats(const std::string& name) {
  return json{{"allComposers", json::array({{{"composerId", "chat-1"},
                                             {"name", name},
                                             {"createdAt", 1000},
                                             {"lastUpdatedAt", 5000}}})}};
}

// A workspace with one chat named `name`; its folder.
std::string make_workspace(const testing::TempHome& home, const std::string& name) {
  home.write(std::string(kWorkspace) + "/workspace.json",
             json_dump(json{{"folder", "file:///home/me/web"}}));
  Db db = make_state_db(home.at(std::string(kWorkspace) + "/state.vscdb"));
  put_item(db, "composer.composerData", json_dump(chats(name)));
  return home.at(kWorkspace);
}

void rename_chat(const std::string& folder, const std::string& name) {
  std::optional<Db> db = Db::open(folder + "/state.vscdb", SQLITE_OPEN_READWRITE, 1000);
  ASSERT_TRUE(db);
  put_item(*db, "composer.composerData", json_dump(chats(name)));
}

// A pass that comes long enough after every change for its stamps to be kept.
std::vector<WorkItem> later_scan() {
  return scan_cursor_chats_at(500, unix_now_ns() + 2 * kStampSettleNs);
}

int64_t digest_rows() {
  std::optional<Db> db = open_index();
  Stmt st = db->prepare("SELECT count(*) FROM cursor_digest");
  return st.next() ? st.int64(0) : -1;
}

// Sets a file's modification time back to what it was.
void restore_mtime(const std::string& path, const struct stat& before) {
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

// Long enough for the clock the file system stamps status changes with to move
// on, so a change is not made within the time stamp it follows.
void let_the_clock_move() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(CursorDigest, AnUnchangedWorkspaceIsListedWithoutOpeningIt) {
  testing::TempHome home;
  std::string ws = make_workspace(home, "First name");
  ASSERT_EQ(later_scan().size(), 1u);
  EXPECT_EQ(digest_rows(), 1);

  // Held by the editor: a reader would wait out the busy timeout and skip it.
  std::optional<Db> holder = Db::open(ws + "/state.vscdb", SQLITE_OPEN_READWRITE, 0);
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE"));
  std::vector<WorkItem> items = later_scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "First name");
  EXPECT_EQ(items[0].source, "cursor");
  EXPECT_EQ(items[0].project, "/home/me/web");
  holder->exec("ROLLBACK");
  EXPECT_EQ(later_scan(), cursor_workspace_chats(ws));
}

// A stamp whose files changed within the last seconds could equal the stamp
// of a change still to come in the same tick of the file system's clock: it
// is not kept, and the next pass reads the workspace again.
TEST(CursorDigest, AStampOfFilesJustChangedIsNotKept) {
  testing::TempHome home;
  make_workspace(home, "First name");
  ASSERT_EQ(scan_cursor_chats(500).size(), 1u);
  EXPECT_EQ(digest_rows(), 0);
  ASSERT_EQ(later_scan().size(), 1u);
  EXPECT_EQ(digest_rows(), 1);
}

TEST(CursorDigest, EveryChangeIsRead) {
  struct Case {
    const char* what;
    void (*change)(const std::string& folder);
    const char* title;    // of the chat afterwards
    const char* project;  // of the chat afterwards
  };
  const Case cases[] = {
      {"the database rewritten to the same size, its time set back",
       [](const std::string& ws) {
         std::string path = ws + "/state.vscdb";
         struct stat before = stat_of(path);
         rename_chat(ws, "Other name");
         ASSERT_EQ(stat_of(path).st_size, before.st_size);
         restore_mtime(path, before);
       },
       "Other name", "/home/me/web"},
      {"workspace.json pointed elsewhere, same size, its time set back",
       [](const std::string& ws) {
         std::string path = ws + "/workspace.json";
         struct stat before = stat_of(path);
         std::ofstream(path, std::ios::trunc) << json_dump(json{{"folder", "file:///home/me/api"}});
         restore_mtime(path, before);
       },
       "First name", "/home/me/api"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempHome home;
    std::string ws = make_workspace(home, "First name");
    ASSERT_EQ(later_scan().size(), 1u);
    let_the_clock_move();
    c.change(ws);
    std::vector<WorkItem> items = later_scan();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, c.title);
    EXPECT_EQ(items[0].project, c.project);
  }
}

// An editor that keeps its database in write-ahead mode may hold a change only
// in the log, the database file untouched.
TEST(CursorDigest, AChangeOnlyInTheWriteAheadLogIsRead) {
  testing::TempHome home;
  std::string ws = make_workspace(home, "First name");
  {
    std::optional<Db> db = Db::open(ws + "/state.vscdb", SQLITE_OPEN_READWRITE, 1000);
    ASSERT_TRUE(db->exec("PRAGMA journal_mode=WAL"));
  }
  ASSERT_EQ(later_scan().size(), 1u);
  let_the_clock_move();
  struct stat before = stat_of(ws + "/state.vscdb");
  std::optional<Db> editor = Db::open(ws + "/state.vscdb", SQLITE_OPEN_READWRITE, 1000);
  ASSERT_TRUE(editor->exec("PRAGMA wal_autocheckpoint=0"));
  put_item(*editor, "composer.composerData", json_dump(chats("Other name")));
  struct stat after = stat_of(ws + "/state.vscdb");
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  std::vector<WorkItem> items = later_scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "Other name");
}

// Rows of a workspace folder that is gone are dropped; a stored list that
// does not fit its stamp is never used.
TEST(CursorDigest, RowsOfGoneFoldersAreDroppedAndOnlyMatchingRowsUsed) {
  testing::TempHome home;
  std::string ws = make_workspace(home, "First name");
  home.write(".config/Cursor/User/workspaceStorage/other/workspace.json", "{}");
  make_state_db(home.at(".config/Cursor/User/workspaceStorage/other/state.vscdb"));
  ASSERT_EQ(later_scan().size(), 1u);
  EXPECT_EQ(digest_rows(), 2);  // the other folder listed nothing: one row saying so
  {
    std::optional<Db> db = open_index();
    CursorDigests digests(*db);
    std::optional<WorkspaceStamp> stamp = workspace_stamp(ws);
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(digests.lookup(ws, stamp->text));
    EXPECT_FALSE(digests.lookup(ws, stamp->text + "x"));
    EXPECT_FALSE(digests.lookup(ws + "/nowhere", stamp->text));
    digests.finish({});
  }
  testing::remove_tree(home.at(".config/Cursor/User/workspaceStorage/other"));
  ASSERT_EQ(later_scan().size(), 1u);
  EXPECT_EQ(digest_rows(), 1);
}

}  // namespace
}  // namespace vorn
