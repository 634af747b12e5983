/*
 * Tests the reader for chats kept by Cursor-style editors under .config/<editor>/User. Each
 * workspace folder holds a workspace.json that names the project folder, and a state.vscdb SQLite
 * database. That database's ItemTable stores the chat list under composer.composerData and
 * generation times under aiService.generations. scan_cursor_chats turns every chat of every editor
 * into a WorkItem with source "cursor", using composer_item, workspace_folder_path and
 * cursor_json_int. read_cursor_composer pulls one chat's bubbles from an editor's globalStorage
 * database. The helpers below write these files through the fixtures.
 */
#include "capture/transcripts/cursor_chats.h"

#include <gtest/gtest.h>

#include "tests/support/agent_fixtures.h"

namespace vorn {
namespace {

using fixtures::make_state_db;
using fixtures::put_bubble;
using fixtures::put_item;

// A null created or updated value leaves that key out, so tests can cover chats with missing
// times.
json chat(const std::string& id, const std::string& name, const json& created,
          const json& updated) {
  json c = {{"composerId", id}, {"name", name}, {"subtitle", "last ask"}};
  if (!created.is_null()) c["createdAt"] = created;
  if (!updated.is_null()) c["lastUpdatedAt"] = updated;
  return c;
}

// A workspace folder of an editor with the given chats and generation times.
std::string make_workspace(const testing::TempHome& home, const std::string& editor,
                           const std::string& name, const json& chats,
                           const std::vector<int64_t>& generations,
                           const std::string& folder = "file:///home/me/web") {
  std::string dir = ".config/" + editor + "/User/workspaceStorage/" + name;
  home.write(dir + "/workspace.json", json_dump(json{{"folder", folder}}));
  Db db = make_state_db(home.at(dir + "/state.vscdb"));
  json gens = json::array();
  // Each time becomes a generation entry of type "composer"; composer_item counts those that fall
  // inside a chat's time span.
  for (int64_t t : generations) gens.push_back({{"unixMs", t}, {"type", "composer"}});
  put_item(db, "aiService.generations", json_dump(gens));
  put_item(db, "composer.composerData", json_dump(json{{"allComposers", chats}}));
  return home.at(dir);
}

Db global_db(const testing::TempHome& home, const std::string& editor) {
  // The .keep file is written first so the globalStorage folder exists before the database file is
  // created there.
  home.write(".config/" + editor + "/User/globalStorage/.keep", "");
  return make_state_db(home.at(".config/" + editor + "/User/globalStorage/state.vscdb"));
}

// In the read tests, type 1 renders as "You:", type 2 as "Assistant:", and type 3 is dropped.
std::string bubble(int type, const std::string& text) {
  return json_dump(json{{"_v", 2}, {"type", type}, {"bubbleId", "b"}, {"text", text}});
}

TEST(CursorJsonInt, IntegersAndDecimalTexts) {
  struct Case {
    const char* json_text;
    std::optional<int64_t> want;
  } cases[] = {
      {"5000", 5000},
      {"-7", -7},
      {R"("1000")", 1000},
      {R"("+12")", 12},
      {R"("-9223372036854775808")", INT64_MIN},
      {R"("9223372036854775808")", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"1000.0", std::nullopt},
      {"1e3", std::nullopt},
      {R"("12a")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"(" 12")", std::nullopt},
      {R"("2025-01-01T10:00:00Z")", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  // Accepted are JSON integers, and strings of decimal digits with an optional sign, that fit in
  // int64; "-9223372036854775808" gives INT64_MIN while one past INT64_MAX is rejected in both
  // forms. Fractions, exponents, spaces, empty or sign-only text, dates, null and booleans all
  // give no value.
  for (const Case& c : cases)
    EXPECT_EQ(cursor_json_int(json::parse(c.json_text)), c.want) << c.json_text;
}

TEST(ComposerItem, TurnsAreTheGenerationsWithinTheChat) {
  std::vector<int64_t> gens = {500, 1000, 3000, 6000};
  std::optional<WorkItem> item =
      composer_item(chat("c1", " Fix nav ", 1000, 5000), "/p", "p", gens);
  ASSERT_TRUE(item);
  // The chat spans 1000 to 5000, so of 500, 1000, 3000 and 6000 only 1000 and 3000 count. The
  // start itself is included.
  EXPECT_EQ(item->turns, 2);
  EXPECT_EQ(item->ended_at, 5000);
  EXPECT_EQ(item->started_at, 1000);
  EXPECT_EQ(item->title, "Fix nav");
  EXPECT_EQ(item->last_prompt, "last ask");
  EXPECT_EQ(item->source, "cursor");
  EXPECT_EQ(item->project, "/p");

  item = composer_item(chat("c2", "n", 1000, nullptr), "", "", gens);
  EXPECT_EQ(item->ended_at, 1000);
  // With no lastUpdatedAt the end falls back to the start, 1000. The span 1000..1000 still holds
  // the generation at 1000.
  EXPECT_EQ(item->turns, 1);
  item = composer_item(chat("c3", "n", nullptr, nullptr), "", "", {0, 0, 5});
  EXPECT_EQ(item->ended_at, 0);
  EXPECT_EQ(item->started_at, 0);  // not known
  // With no times both ends are 0, and both 0 entries fall in 0..0, so duplicates each count.
  EXPECT_EQ(item->turns, 2);
  item = composer_item(chat("c4", "n", "1000", 1.5e3), "", "", gens);
  // The start "1000" is parsed from text, but 1.5e3 is rejected, so the end falls back to the
  // start.
  EXPECT_EQ(item->ended_at, 1000);  // a fraction counts as absent: the end is the start

  std::vector<int64_t> spread = {0, 60000, 3660000};
  // The gaps are 1 minute and 60 minutes; only the first counts, giving 1 active minute.
  EXPECT_EQ(composer_item(chat("c5", "n", 0, 3660000), "", "", spread)->active_minutes, 1);

  // A blank name, a missing id or a non-string id gives no item.
  EXPECT_FALSE(composer_item(chat("c6", "   ", 1, 2), "", "", gens));
  EXPECT_FALSE(composer_item(json{{"name", "no id"}}, "", "", gens));
  EXPECT_FALSE(composer_item(json{{"composerId", 5}, {"name", "n"}}, "", "", gens));
}

// Workspace folders are file:// addresses, percent-encoded; the project is
// the folder's path. An address that does not decode to UTF-8 is kept as it
// is written (without the scheme), as are other schemes.
TEST(FileUriPath, Table) {
  struct Case {
    std::string folder;
    std::string path;
  };
  // Any escape that is invalid leaves the whole address undecoded: in "%zz%20x" even the valid %20
  // stays as written. Hex digits of either case decode.
  const std::vector<Case> cases = {
      {"file:///home/ana/My%20Projects/blog", "/home/ana/My Projects/blog"},
      {"file:///home/ana/caf%C3%A9%2Bbar", "/home/ana/café+bar"},
      {"file:///home/ana/caf%c3%a9", "/home/ana/café"},
      {"file:///home/ana/plain", "/home/ana/plain"},
      {"file:///home/ana/100%", "/home/ana/100%"},        // a lone %
      {"file:///home/ana/%2", "/home/ana/%2"},            // cut short
      {"file:///home/ana/%zz%20x", "/home/ana/%zz%20x"},  // not hex: nothing decoded
      {"file:///home/ana/%FF%FE", "/home/ana/%FF%FE"},    // not UTF-8
      {"file:///home/ana/a%00b", "/home/ana/a%00b"},      // no NUL in a path
      {"vscode-remote://ssh-remote%2Bbox/home/ana", "vscode-remote://ssh-remote%2Bbox/home/ana"},
      {"/home/ana/My%20Projects", "/home/ana/My%20Projects"},
  };
  for (const Case& c : cases) EXPECT_EQ(workspace_folder_path(c.folder), c.path) << c.folder;
}

TEST(CursorScan, ListsChatsOfEveryEditorAsCursor) {
  testing::TempHome home;
  json archived = chat("arch", "Archived", 1, 2);
  archived["isArchived"] = true;
  make_workspace(home, "Cursor", "ws1",
                 json::array({chat("a", "A", 1000, 5000), archived, chat("blank", " ", 1, 2)}),
                 {1000, 3000});
  make_workspace(home, "Windsurf", "ws2", json::array({chat("w", "W", 1000, 9000)}), {},
                 "file:///home/me/my%20app");
  // Broken workspaces are skipped: no database, garbage, a missing key, invalid JSON.
  home.write(".config/Cursor/User/workspaceStorage/empty/workspace.json", "{}");
  home.write(".config/Cursor/User/workspaceStorage/corrupt/state.vscdb", "this is not sqlite");
  {
    Db db = make_state_db(home.at(".config/Code/User/workspaceStorage/nokey/state.vscdb"));
    Db bad = make_state_db(home.at(".config/Code/User/workspaceStorage/badjson/state.vscdb"));
    // nokey has no composer key, and badjson holds text that is not valid JSON.
    put_item(bad, "composer.composerData", "{oops");
  }
  home.write(".config/Code/User/workspaceStorage/a-file", "x");

  std::vector<WorkItem> items = scan_cursor_chats(500);
  // The archived chat and the blank-named chat are left out, as are the five broken workspaces.
  ASSERT_EQ(items.size(), 2u);
  // Items come newest end first: "w" ended at 9000 and "a" at 5000.
  EXPECT_EQ(items[0].session_id, "w");
  EXPECT_EQ(items[0].source, "cursor");
  EXPECT_EQ(items[0].project, "/home/me/my app");  // the address is decoded
  EXPECT_EQ(items[0].project_name, "my app");
  EXPECT_EQ(items[1].session_id, "a");
  EXPECT_EQ(items[1].turns, 2);
  EXPECT_EQ(items[1].project_name, "web");
  // The limit caps the number of items returned.
  EXPECT_EQ(scan_cursor_chats(1).size(), 1u);
}

TEST(CursorScan, NullAndBlobValuesAreNotText) {
  testing::TempHome home;
  std::string ws = make_workspace(home, "Cursor", "ws", json::array({chat("a", "A", 1, 2)}), {});
  {
    std::optional<Db> db = Db::open(ws + "/state.vscdb", SQLITE_OPEN_READWRITE, 1000);
    Stmt st = db->prepare("UPDATE ItemTable SET value = CAST(value AS BLOB) WHERE key = ?1");
    st.bind(1, "composer.composerData");
    ASSERT_TRUE(st.run());
    Stmt n = db->prepare("INSERT INTO ItemTable (key, value) VALUES ('nothing', NULL)");
    ASSERT_TRUE(n.run());
  }
  std::optional<Db> db = open_state_db(ws + "/state.vscdb");
  ASSERT_TRUE(db);
  // item_table_value returns only text: the value cast to BLOB and the NULL value both read as
  // absent.
  EXPECT_EQ(item_table_value(*db, "composer.composerData"), std::nullopt);
  EXPECT_EQ(item_table_value(*db, "nothing"), std::nullopt);
  EXPECT_TRUE(item_table_value(*db, "aiService.generations"));
  // With the chat list stored as a BLOB, the scan finds no chats.
  EXPECT_TRUE(scan_cursor_chats(500).empty());
}

TEST(CursorScan, LockedDatabaseIsSkippedAfterTheBusyTimeout) {
  testing::TempHome home;
  std::string ws = make_workspace(home, "Cursor", "ws", json::array({chat("a", "A", 1, 2)}), {});
  make_workspace(home, "Cursor", "ws2", json::array({chat("b", "B", 1, 3)}), {});
  std::optional<Db> holder = Db::open(ws + "/state.vscdb", SQLITE_OPEN_READWRITE, 0);
  // The exclusive transaction holds the lock on ws for the whole scan.
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE"));
  std::vector<WorkItem> items = scan_cursor_chats(500);
  ASSERT_EQ(items.size(), 1u);
  // The locked workspace is skipped once its busy timeout expires, and the scan still returns the
  // other workspace's chat.
  EXPECT_EQ(items[0].session_id, "b");
  holder->exec("ROLLBACK");
}

TEST(CursorScan, ReadOnlyOpenChangesNothing) {
  testing::TempHome home;
  std::string ws = make_workspace(home, "Cursor", "ws", json::array({chat("a", "A", 1, 2)}), {});
  std::optional<Db> db = open_state_db(ws + "/state.vscdb");
  ASSERT_TRUE(db);
  // The database is opened read-only, so a write fails.
  EXPECT_FALSE(db->exec("DELETE FROM ItemTable"));
  // A missing database file is not created; the open fails.
  EXPECT_FALSE(open_state_db(home.at("missing.vscdb")));
}

TEST(CursorRead, MessagesOfOneChatInRowOrder) {
  testing::TempHome home;
  {
    Db db = global_db(home, "Cursor");
    put_bubble(db, "bubbleId:chat_1:b1", bubble(1, "  How do I fix this?  "));
    put_bubble(db, "bubbleId:chat_1:b2", bubble(2, ""));  // a tool call
    put_bubble(db, "bubbleId:chat_1:b0", bubble(2, "Like this."));
    put_bubble(db, "bubbleId:chat_1:b3", bubble(3, "other kind"));
    put_bubble(db, "bubbleId:chat_1:b4", "{broken");
    put_bubble(db, "bubbleId:chat_1:b5", json_dump(json{{"type", 1.0}, {"text", "float type"}}));
    // Keys that LIKE 'bubbleId:chat_1:%' would also match: "_" is a wildcard
    // there and case is ignored.
    put_bubble(db, "bubbleId:chatX1:b1", bubble(1, "another chat"));
    put_bubble(db, "BUBBLEID:chat_1:b1", bubble(1, "upper case key"));
    put_bubble(db, "bubbleId:chat_10:b1", bubble(1, "longer id"));
    put_bubble(db, "composerData:chat_1", "{}");
  }
  EXPECT_EQ(read_cursor_composer("chat_1"),
            "You:\nHow do I fix this?\n\nAssistant:\nLike this.\n\n");
  EXPECT_EQ(read_cursor_composer("chat_9"), std::nullopt);
  // A wildcard in the id is matched literally, so "chat_1%" finds nothing.
  EXPECT_EQ(read_cursor_composer("chat_1%"), std::nullopt);
  EXPECT_EQ(read_cursor_composer(""), std::nullopt);
}

TEST(CursorRead, ChatsOfOtherEditorsAreFoundInTheirOwnFile) {
  testing::TempHome home;
  {
    Db cursor = global_db(home, "Cursor");
    put_bubble(cursor, "bubbleId:c:b1", bubble(1, "in cursor"));
    put_bubble(cursor, "bubbleId:e:b1", bubble(1, ""));
    Db windsurf = global_db(home, "Windsurf");
    put_bubble(windsurf, "bubbleId:w:b1", bubble(1, "in windsurf"));
    put_bubble(windsurf, "bubbleId:e:b1", bubble(2, "   "));
  }
  EXPECT_EQ(read_cursor_composer("c"), "You:\nin cursor\n\n");
  EXPECT_EQ(read_cursor_composer("w"), "You:\nin windsurf\n\n");
  // Each editor's global database is searched, but "e" has only empty or blank texts in both, so
  // it yields nothing.
  EXPECT_EQ(read_cursor_composer("e"), std::nullopt);  // only empty texts
}

}  // namespace
}  // namespace vorn
