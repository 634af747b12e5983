// The prompt hook in Claude Code's settings through the router: installed
// once, removed cleanly, everything else in the file kept.
#include "commands/wiring/recall_hook.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json/json_util.h"
#include "commands/wiring/tests/wiring_fixture.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

// Fixture for the recall hook tests, adding readers for the settings.json that set_recall edits
// under the fixture's throw-away home.
class RecallHook : public WiringTest {
 protected:
  std::string settings_path() { return home.at(".claude/settings.json"); }
  std::string settings_text() { return testing::read_file(settings_path()); }
  // A parse failure fails the current test and shows the raw text; the null json it then returns
  // makes the later comparison fail instead of crashing.
  json settings() {
    std::optional<json> v = parse_json(settings_text());
    EXPECT_TRUE(v) << settings_text();
    return v.value_or(json());
  }
  json own_group() { return recall_hook_entry(tool_server); }
  // Builds {"hooks":[{"type":"command","command":c},...]} in the given order; unlike own_group()
  // it carries no timeout, so it stands for a person's or an older installation's group.
  static json group_of(std::initializer_list<const char*> commands) {
    json hooks = json::array();
    for (const char* c : commands) hooks.push_back({{"type", "command"}, {"command", c}});
    return {{"hooks", hooks}};
  }
};

// With no .claude folder yet, switching on creates it and writes the file with two-space
// indentation, sorted keys, a trailing newline and the tool server's path in single quotes.
TEST_F(RecallHook, SwitchingOnWithoutAFolderCreatesTheFile) {
  ASSERT_FALSE(fs::exists(home.at(".claude")));
  EXPECT_EQ(resolved("recall_status"), "false");
  EXPECT_EQ(set_recall(true), "true");
  EXPECT_EQ(settings_text(),
            "{\n"
            "  \"hooks\": {\n"
            "    \"UserPromptSubmit\": [\n"
            "      {\n"
            "        \"hooks\": [\n"
            "          {\n"
            "            \"command\": \"'" + tool_server + "' hook recall\",\n"
            "            \"timeout\": 10,\n"
            "            \"type\": \"command\"\n"
            "          }\n"
            "        ]\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(resolved("recall_status"), "true");
  // Only settings.json may remain in the folder, so no temporary file from the write is left
  // behind.
  EXPECT_EQ(leftovers(home.at(".claude"), "settings.json"), std::vector<std::string>{});
}

// The second switch on must not add a second entry, and the own group goes after the person's
// existing group while unrelated keys and events stay as they were.
TEST_F(RecallHook, SwitchingOnTwiceLeavesOneEntryAtTheEnd) {
  json before = {{"model", "opus"},
                 {"permissions", {{"allow", {"Bash(ls:*)"}}, {"deny", json::array()}}},
                 {"hooks",
                  {{"UserPromptSubmit", {group_of({"~/bin/note-prompt"})}},
                   {"PreToolUse", {{{"matcher", "Bash"}, {"hooks", {{{"type", "command"}, {"command", "guard"}}}}}}}}}};
  home.write(".claude/settings.json", before.dump());
  EXPECT_EQ(set_recall(true), "true");
  EXPECT_EQ(set_recall(true), "true");
  EXPECT_EQ(resolved("recall_status"), "true");
  json want = before;
  want["hooks"]["UserPromptSubmit"].push_back(own_group());
  // The comparison is between parsed values, so only content is checked here and not formatting.
  EXPECT_EQ(settings(), want);
  // Off takes exactly ours out again.
  EXPECT_EQ(set_recall(false), "true");
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(resolved("recall_status"), "false");
}

TEST_F(RecallHook, EditsOfTheHookGroups) {
  // older_ours sits under a different install path yet still counts as ours, because OwnEntries
  // accepts any path whose program is vorn-mcp followed by " hook recall".
  const char* other_recall = "/usr/local/bin/recall-tool hook recall";  // not ours: no "vorn-mcp"
  const char* older_ours = "'/Applications/Vorn.app/Contents/MacOS/vorn-mcp' hook recall";
  struct Case {
    const char* name;
    json before;
    bool on;
    // A want of null means the expected text is the compact dump of before, byte for byte.
    json want;  // null: the file is not rewritten
  } cases[] = {
      {"an own entry sharing a group: off keeps the group with the other command",
       {{"hooks", {{"UserPromptSubmit", {group_of({"logger", older_ours, "auditor"})}}}}},
       false,
       {{"hooks", {{"UserPromptSubmit", {group_of({"logger", "auditor"})}}}}}},
      {"the only group and nothing else under hooks: off removes hooks",
       {{"theme", "dark"}, {"hooks", {{"UserPromptSubmit", {group_of({older_ours})}}}}},
       false,
       {{"theme", "dark"}}},
      {"an earlier installation elsewhere is replaced by this one",
       {{"hooks", {{"UserPromptSubmit", {group_of({older_ours})}}}}},
       true,
       {{"hooks", {{"UserPromptSubmit", {own_group()}}}}}},
      {"a person's empty group goes with either switch (on)",
       {{"hooks", {{"UserPromptSubmit", {{{"hooks", json::array()}}, group_of({"x"})}}}}},
       true,
       {{"hooks", {{"UserPromptSubmit", {group_of({"x"}), own_group()}}}}}},
      {"a person's empty group goes with either switch (off, with an own entry)",
       {{"hooks", {{"UserPromptSubmit", {{{"hooks", json::array()}}, group_of({"x", older_ours})}}}}},
       false,
       {{"hooks", {{"UserPromptSubmit", {group_of({"x"})}}}}}},
      {"off without an own entry writes nothing",
       {{"hooks", {{"UserPromptSubmit", {{{"hooks", json::array()}}}}}}},
       false,
       nullptr},
      {"a look-alike is not ours: nothing removes it",
       {{"hooks", {{"UserPromptSubmit", {group_of({other_recall})}}}}},
       false,
       nullptr},
      {"groups without a hooks array and other events stay",
       {{"hooks",
         {{"UserPromptSubmit", {{{"matcher", "*"}}, "text", group_of({older_ours})}},
          {"Stop", {group_of({older_ours})}}}}},
       false,
       {{"hooks", {{"UserPromptSubmit", {{{"matcher", "*"}}, "text"}}, {"Stop", {group_of({older_ours})}}}}}},
  };
  for (const Case& c : cases) {
    // A rewrite is pretty-printed with dump(2) plus a newline, so any rewrite differs from this
    // compact text, even when the content is unchanged.
    std::string text = c.before.dump();  // compact, so a rewrite shows
    home.write(".claude/settings.json", text);
    EXPECT_EQ(set_recall(c.on), "true") << c.name;
    EXPECT_EQ(settings_text(), c.want.is_null() ? text : c.want.dump(2) + "\n") << c.name;
  }
}

// For a top level or a hooks value of the wrong shape, switching on refuses and switching off
// answers true. For text that is not JSON (a comment, a trailing comma, a truncated file), both
// switches refuse. In every case the status stays false and the file keeps its bytes.
TEST_F(RecallHook, FilesItCannotChangeAreLeftAlone) {
  const std::string not_json = recall_refused(ConfigRefusal::kNotJson);
  const std::string shape = recall_refused(ConfigRefusal::kWrongShape);
  struct Case {
    const char* text;
    std::string on;      // the answer of switching on
    std::string off;     // the answer of switching off
    const char* status;  // recall_status
  } cases[] = {
      {"[]", shape, "true", "false"},
      {R"([{"hooks":{"UserPromptSubmit":[{"hooks":[{"command":"vorn-mcp hook recall"}]}]}}])",
       shape, "true", "false"},
      {R"({"hooks":[]})", shape, "true", "false"},
      {R"({"hooks":{"UserPromptSubmit":{}}})", shape, "true", "false"},
      {R"({"hooks":{"UserPromptSubmit":"vorn-mcp hook recall"}})", shape, "true", "false"},
      {"// settings\n{}", not_json, not_json, "false"},
      {"{\"hooks\":{},}", not_json, not_json, "false"},
      {"{\"hooks\":", not_json, not_json, "false"},
  };
  for (const Case& c : cases) {
    // Aging the file by a minute keeps it from looking like another program's rewrite caught
    // between truncating and writing.
    settle(home.write(".claude/settings.json", c.text));
    EXPECT_EQ(set_recall(true), c.on) << c.text;
    EXPECT_EQ(testing::read_file(settings_path()), c.text);
    EXPECT_EQ(set_recall(false), c.off) << c.text;
    EXPECT_EQ(testing::read_file(settings_path()), c.text);
    EXPECT_EQ(resolved("recall_status"), c.status) << c.text;
  }
}

// Switching off with no file must not create the .claude folder, and a refused switch on must not
// create it either.
TEST_F(RecallHook, OffWithoutAFileCreatesNothing) {
  EXPECT_EQ(set_recall(false), "true");
  EXPECT_FALSE(fs::exists(home.at(".claude")));
  // Without the tool server, switching on refuses with its own text instead of writing an entry
  // that points to nothing.
  fs::remove(tool_server);  // on needs the tool server
  EXPECT_EQ(set_recall(true), refused(recall_no_tool_server_text()));
  EXPECT_FALSE(fs::exists(home.at(".claude")));
  // With no home path, the functions are called directly, because the command would hide kNoHome
  // behind a plain false answer.
  context.paths.home.reset();
  EXPECT_FALSE(recall_hook_installed(context.paths));
  EXPECT_EQ(set_recall_hook(context.paths, false).error().step, WiringRefusal::Step::kNoHome);
}

// Only a hook object whose string "command" is a vorn-mcp path, quoted or bare, followed by
// exactly " hook recall" is ours. A trailing blank, a different program, another letter case, a
// non-string command, another key or a bare string are all not ours.
TEST_F(RecallHook, OwnEntries) {
  struct Case {
    json hook;
    bool own;
  } cases[] = {
      {{{"command", "'/opt/vorn/bin/vorn-mcp' hook recall"}}, true},
      {{{"command", "/opt/vorn/bin/vorn-mcp hook recall"}, {"type", "command"}}, true},
      {{{"command", "vorn-mcp hook recall"}}, true},
      {{{"command", "/opt/vorn/bin/vorn-mcp hook recall "}}, false},  // trailing blank
      {{{"command", "/opt/vorn/bin/vorn-mcp hook"}}, false},
      {{{"command", "/opt/other/recall hook recall"}}, false},
      {{{"command", "/opt/VORN-MCP hook recall"}}, false},
      {{{"command", 7}}, false},
      {{{"cmd", "vorn-mcp hook recall"}}, false},
      {"vorn-mcp hook recall", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_recall_hook(c.hook), c.own) << c.hook.dump();
}

}  // namespace
}  // namespace vorn::commands
