// Export import and accessibility capture as a person drives them:
// `vorn-dev import FILE` and `vorn-dev capture-tree FILE.json`.
#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

std::string fixture(const std::string& name) {
  return ::testing::source_path("tools/vorn-dev/tests/fixtures/" + name);
}

// The export files the importer's own tests read.
std::string export_fixture(const std::string& name) {
  return std::string(VORN_SOURCE_DIR) + "/capture/exports/tests/fixtures/" + name;
}

bool has_line(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST(VornDevImport, StoresEachKindThenNothingNew) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  int status = 0;
  std::string out = testing::run_vorn_dev({"import", export_fixture("chatgpt_conversations.json")}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has_line(out, "stored 1 conversation (1 in the file)")) << out;
  out = testing::run_vorn_dev({"import", export_fixture("claude_conversations.json")}, &status);
  EXPECT_TRUE(has_line(out, "stored 2 conversations (2 in the file)")) << out;
  out = testing::run_vorn_dev({"import", export_fixture("my_activity.json")}, &status);
  EXPECT_TRUE(has_line(out, "stored 3 conversations (3 in the file)")) << out;
  out = testing::run_vorn_dev({"import", export_fixture("claude_conversations.json")}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has_line(out, "stored 0 conversations (2 in the file)")) << out;
  EXPECT_TRUE(has_line(out, "unchanged since the last import: 2")) << out;

  // Not an export (the sentence goes to standard error): nothing stored.
  out = testing::run_vorn_dev({"import", fixture("chat_tree.json")}, &status);
  EXPECT_EQ(status, 1);
  out = testing::run_vorn_dev({"import", home.path()}, &status);
  EXPECT_EQ(status, 1);
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  Stmt st = db->prepare("SELECT COUNT(*) FROM sessions");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), 6);
}

// A saved tree (with a loop in it) replayed: reading browsers is switched on,
// the page is stored once, and the focused empty field names its page.
TEST(VornDevCaptureTree, StoresOnceAndFindsTheFocusedPage) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  int status = 0;
  std::string out = testing::run_vorn_dev({"capture-tree", fixture("chat_tree.json"), "--enable", "--focused"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has_line(out, "stored: chatgpt \"Sourdough\" (new)")) << out;
  EXPECT_TRUE(has_line(out, "stored 1 conversation, 0 open pages")) << out;
  EXPECT_TRUE(has_line(out, "focused page: https://chatgpt.com/c/6650f0c2-aaaa-4bcd-9ef0-aa11bb22cc33")) << out;
  out = testing::run_vorn_dev({"capture-tree", fixture("chat_tree.json")}, &status);
  EXPECT_TRUE(has_line(out, "stored 0 conversations, 0 open pages")) << out;

  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  std::vector<Turn> turns = session_messages(*db, "httpschatgptcomc6650f0c2-aaaa-4bcd-9ef0-aa11bb22cc33");
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0], (Turn{"You", "How often should I feed a sourdough starter that lives in the fridge?"}));
  EXPECT_EQ(turns[1], (Turn{"Assistant",
                            "Once a week is enough in the fridge, and twice a day at room temperature.\n"
                            "[an image was here: Jar of starter]\n"
                            "Take it out a day before baking so that it is lively again."}));

  // Reading browsers off, in a fresh home: nothing is read.
  testing::TempHome other;
  out = testing::run_vorn_dev({"capture-tree", fixture("chat_tree.json")}, &status);
  EXPECT_TRUE(has_line(out, "stored 0 conversations, 0 open pages")) << out;
}

}  // namespace
}  // namespace vorn
