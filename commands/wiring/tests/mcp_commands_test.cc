// The MCP client commands through the router: where each client's file is,
// the exact bytes written, what is kept, and every file that is left alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json/json_util.h"
#include "commands/wiring/mcp_clients.h"
#include "commands/wiring/tests/wiring_fixture.h"
#include "index/index_db.h"
#include "index/settings.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

// Reads a fixture by name from the WIRING_FIXTURES folder, so the name is relative to that folder.
std::string fixture(const std::string& name) {
  return testing::read_file(std::string(WIRING_FIXTURES) + "/" + name);
}

// Puts the test's own tool server path where a fixture holds the mark. Only the first mark is
// replaced, and text without one comes back unchanged.
std::string with_tool_server(std::string text, const std::string& tool_server) {
  const std::string mark = "@VORN_MCP@";
  size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), tool_server);
  return text;
}

using McpCommands = WiringTest;

// Starts with no .cursor folder, so the call must create both the folder and the file. The file's
// bytes must equal the fixture exactly, not just parse the same.
TEST_F(McpCommands, CursorGetsAFolderAndAFileHoldingOnlyTheEntry) {
  ASSERT_FALSE(fs::exists(home.at(".cursor")));
  EXPECT_EQ(connect("cursor"), quoted(home.at(".cursor/mcp.json")));
  EXPECT_EQ(testing::read_file(home.at(".cursor/mcp.json")),
            with_tool_server(fixture("cursor_mcp.json"), tool_server));
  // Configuration files may come to hold other servers' keys: only the person reads a new one.
  EXPECT_EQ(file_mode(home.at(".cursor/mcp.json")) & 077, 0u);
  // Nothing may sit in the folder beside mcp.json, so a failed or finished write must leave no
  // temporary file behind.
  EXPECT_EQ(leftovers(home.at(".cursor"), "mcp.json"), std::vector<std::string>{});
}

// Each client id maps to its own file. The answer is that path as a JSON string.
TEST_F(McpCommands, EachClientHasItsPlace) {
  EXPECT_EQ(connect("claude-code"), quoted(home.at(".claude.json")));
  EXPECT_EQ(connect("claude-desktop"), quoted(home.at(".config/Claude/claude_desktop_config.json")));
  context.paths.app_support = home.at("xdg");  // $XDG_CONFIG_HOME
  // Claude Desktop's place follows context.paths.app_support as it is at the time of the call, so
  // changing it between calls moves the file.
  EXPECT_EQ(connect("claude-desktop"), quoted(home.at("xdg/Claude/claude_desktop_config.json")));
  std::string want = with_tool_server(fixture("cursor_mcp.json"), tool_server);
  // A new file holds the same single entry whichever client it is for, so all three match the
  // Cursor fixture byte for byte.
  for (const char* file : {".claude.json", ".config/Claude/claude_desktop_config.json",
                           "xdg/Claude/claude_desktop_config.json"})
    EXPECT_EQ(testing::read_file(home.at(file)), want) << file;
}

// A full Claude Code state from the fixtures. The rewrite must keep every member and change only
// the layout that the fixture records.
TEST_F(McpCommands, ARealisticClaudeCodeStateKeepsEveryMember) {
  std::string before = fixture("claude.json");
  home.write(".claude.json", before);
  EXPECT_EQ(connect("claude-code"), quoted(home.at(".claude.json")));
  std::string after = testing::read_file(home.at(".claude.json"));
  // Sorted at every depth, two-space indentation, numbers and text as they were.
  EXPECT_EQ(after, with_tool_server(fixture("claude.connected.json"), tool_server));
  // Nothing but the entry differs.
  json was = *parse_json(before);
  // Both texts must parse. The bytes of `after` were just checked against a fixture, and `before`
  // is that fixture's input.
  json now = *parse_json(after);
  ASSERT_TRUE(now["mcpServers"].contains("vorn"));
  // With our entry removed, the whole document must equal the one read before. This covers the
  // other servers under mcpServers too.
  now["mcpServers"].erase("vorn");
  EXPECT_EQ(now, was);
  // A second connection finds its entry already there and changes nothing.
  EXPECT_EQ(connect("claude-code"), quoted(home.at(".claude.json")));
  // Same bytes as after the first call, so the second connection rewrote nothing in a way that
  // shows.
  EXPECT_EQ(testing::read_file(home.at(".claude.json")), after);
}

// Each case gives the text found on disk and the document expected without our entry. Our entry is
// added below before comparing.
TEST_F(McpCommands, EntryReplacedOtherMembersKept) {
  struct Case {
    const char* name;
    const char* before;
    json want;  // the document written, without the entry
  } cases[] = {
      {"old entry with extra fields",
       R"({"mcpServers":{"vorn":{"command":"/old/vorn-mcp","args":["x"],"env":{"A":"1"}}}})",
       {{"mcpServers", json::object()}}},
      {"other servers",
       R"({"z":1,"mcpServers":{"zeta":{"command":"z"},"alpha":{"url":"http://a"}},"a":[3,2,1]})",
       {{"a", {3, 2, 1}},
        {"mcpServers", {{"alpha", {{"url", "http://a"}}}, {"zeta", {{"command", "z"}}}}},
        {"z", 1}}},
      {"only white space", " \n\t\r\n  ", {{"mcpServers", json::object()}}},
      {"empty", "", {{"mcpServers", json::object()}}},
      {"Unicode white space only", "\u3000\u00a0\n", {{"mcpServers", json::object()}}},
      {"a repeated key keeps its last value", R"({"a":1,"a":{"b":2},"mcpServers":{}})",
       {{"a", {{"b", 2}}}, {"mcpServers", json::object()}}},
  };
  for (const Case& c : cases) {
    // Settled first, so the blank and white-space cases count as empty files rather than files
    // another program is in the middle of writing.
    settle(home.write(".claude.json", c.before));
    EXPECT_EQ(connect("claude-code"), quoted(home.at(".claude.json"))) << c.name;
    json want = c.want;
    // nlohmann's default object keeps keys sorted, so "args" comes before "command". The dump
    // below then gives the sorted, two-space layout the command writes.
    want["mcpServers"]["vorn"] = {{"args", json::array()}, {"command", tool_server}};
    // For "empty", the expected text is {"mcpServers":{"vorn":{...}}} in two-space layout plus a
    // final line feed. For the repeated key, only {"b":2} survives.
    EXPECT_EQ(testing::read_file(home.at(".claude.json")), want.dump(2) + "\n") << c.name;
  }
}

// Each is refused for what it is: a file that is not JSON is the person's to
// fix; one that is JSON but not shaped as the client writes it is too, and is
// told so.
TEST_F(McpCommands, FilesThatAreNotStrictJsonObjectsStayByteForByte) {
  // Arrays nested 600 deep inside an object. The table expects kNotJson, so the reader refuses
  // this nesting instead of taking the file as JSON.
  std::string deep = std::string(600, '[') + std::string(600, ']');
  std::string deep_object = "{\"a\":" + deep + "}";
  // Short names so each row of the table stays on one line.
  constexpr ConfigRefusal kNotJson = ConfigRefusal::kNotJson;
  constexpr ConfigRefusal kShape = ConfigRefusal::kWrongShape;
  struct Case {
    std::string text;
    ConfigRefusal why;
  } cases[] = {
      {"// the person's note\n{\"mcpServers\":{}}", kNotJson},
      {"{\"mcpServers\":{} /* keep */}", kNotJson},
      {"{\"mcpServers\":{},}", kNotJson},
      {"{\"a\":[1,2,],\"mcpServers\":{}}", kNotJson},
      {"{\"mcpServers\":{\"x\":", kNotJson},  // cut off mid-write, long ago
      {"{\"mcpServers\":{}}\n{\"second\":1}", kNotJson},
      {"{\"mcpServers\":{}}x", kNotJson},
      {"\xEF\xBB\xBF{\"mcpServers\":{}}", kNotJson},
      {"{\"name\":\"caf\xE9\"}", kNotJson},  // Latin-1, not UTF-8
      {"{'mcpServers':{}}", kNotJson},
      {"{\"n\":NaN}", kNotJson},
      {"{\"n\":01}", kNotJson},
      {"{mcpServers:{}}", kNotJson},
      {deep_object, kNotJson},
      {"[{\"mcpServers\":{}}]", kShape},
      {"\"text\"", kShape},
      {"42", kShape},
      {"null", kShape},
      {"true", kShape},
      {"{\"mcpServers\":[]}", kShape},
      {"{\"mcpServers\":null}", kShape},
      {"{\"mcpServers\":\"vorn\"}", kShape},
      {"{\"mcpServers\":7}", kShape},
  };
  // The same file is rewritten for each case. Its text differs, and so does the reason expected.
  for (const Case& c : cases) {
    std::string path = home.write(".claude.json", c.text);
    // Settling matters for the cut-off case: unsettled, a half object would be refused as in use.
    // Settled, it must be called not JSON.
    settle(path);
    EXPECT_EQ(connect("claude-code"), connect_refused("Claude Code", c.why)) << c.text;
    // A refused file keeps its exact bytes, comments, byte-order mark and Latin-1 included.
    EXPECT_EQ(testing::read_file(path), c.text);
    // Only "opt" and the file itself are in the home folder, so no temporary file was left beside
    // it.
    EXPECT_EQ(leftovers(home.path(), ".claude.json"), std::vector<std::string>{"opt"}) << c.text;
  }
}

// A NUL byte: the JSON reader took it for the end of the text, so the object
// before it was read as the whole file, and the rewrite dropped the rest.
TEST_F(McpCommands, AFileWithANulByteStaysByteForByte) {
  using namespace std::string_literals;
  // The `s` suffix makes std::string literals, so each NUL and the bytes after it stay in the
  // text. A plain char pointer would stop at the first NUL.
  const std::string cases[] = {
      "{\"numStartups\":3}\n\0{\"projects\":{\"/home/ana/shop\":{\"allowedTools\":[]}}}"s,
      "{\"mcpServers\":{}}\0"s,
      "{\"mcpServers\":{}}\n\0\0\0"s,
  };
  // Each text is checked against both commands, so connect_mcp and set_recall each refuse a NUL
  // byte as not JSON.
  for (const std::string& text : cases) {
    std::string path = home.write(".claude.json", text);
    settle(path);
    EXPECT_EQ(connect("claude-code"), connect_refused("Claude Code", ConfigRefusal::kNotJson))
        << ::testing::PrintToString(text);
    EXPECT_EQ(testing::read_file(path), text);
    // The settings file gets the same bytes and is settled too, so the refusal cannot be the
    // in-use one.
    std::string settings = home.write(".claude/settings.json", text);
    settle(settings);
    EXPECT_EQ(set_recall(true), recall_refused(ConfigRefusal::kNotJson))
        << ::testing::PrintToString(text);
    EXPECT_EQ(testing::read_file(settings), text);
  }
}

// The page shows what the command rejects with, word for word: one sentence
// per reason, the one for a file that is not JSON as it always was.
TEST_F(McpCommands, EveryRefusalSaysItsReason) {
  // For each reason, the exact sentence the connect page shows and the one set_recall shows.
  struct Case {
    ConfigRefusal why;
    const char* connect;
    const char* recall;
  } cases[] = {
      {ConfigRefusal::kNotJson,
       "Could not add Vorn to Cursor. Its config file is not valid JSON, so it was left untouched. "
       "Fix the file, or paste the block below into it yourself.",
       "Could not change Claude Code's settings. Either Vorn's helper is missing from this build, "
       "or ~/.claude/settings.json is not valid JSON."},
      {ConfigRefusal::kWrongShape,
       "Could not add Vorn to Cursor. Its config file is JSON, but not laid out the way Cursor "
       "writes it, so it was left untouched. Fix the file, or paste the block below into it "
       "yourself.",
       "Could not change Claude Code's settings. ~/.claude/settings.json is JSON, but not laid out "
       "the way Claude Code writes it, so it was left untouched."},
      {ConfigRefusal::kReadOnly,
       "Could not add Vorn to Cursor. Its config file is read-only, so it was left untouched. Make "
       "it writable, or paste the block below into it yourself.",
       "Could not change Claude Code's settings. ~/.claude/settings.json is read-only, so it was "
       "left untouched. Make it writable and try again."},
      {ConfigRefusal::kInUse,
       "Could not add Vorn to Cursor. Its config file is in use: another program was writing it "
       "just then, so it was left untouched. Try again in a moment.",
       "Could not change Claude Code's settings. ~/.claude/settings.json is in use: another "
       "program was writing it just then, so it was left untouched. Try again in a moment."},
      {ConfigRefusal::kKeepsChanging,
       "Could not add Vorn to Cursor. Its config file keeps changing, so it was left untouched. "
       "Quit Cursor and try again, or paste the block below into it yourself.",
       "Could not change Claude Code's settings. ~/.claude/settings.json keeps changing, so it was "
       "left untouched. Quit Claude Code and try again."},
      {ConfigRefusal::kHardLinked,
       "Could not add Vorn to Cursor. Its config file has a second name (a hard link) that "
       "rewriting it would cut off, so it was left untouched. Make the other name a symbolic "
       "link, or paste the block below into it yourself.",
       "Could not change Claude Code's settings. ~/.claude/settings.json has a second name (a hard "
       "link) that rewriting it would cut off, so it was left untouched. Make the other name a "
       "symbolic link and try again."},
      {ConfigRefusal::kNotWritten,
       "Could not add Vorn to Cursor. Its config file could not be written, so it was left as it "
       "was.",
       "Could not change Claude Code's settings. ~/.claude/settings.json could not be written, so "
       "it was left as it was."},
      {ConfigRefusal::kUnreadable,
       "Could not add Vorn to Cursor. Its config file could not be read, so it was left untouched.",
       "Could not change Claude Code's settings. ~/.claude/settings.json could not be read, so it "
       "was left untouched."},
  };
  // Compares the text functions directly, without touching any file.
  for (const Case& c : cases) {
    EXPECT_EQ(connect_refusal_text("Cursor", c.why), c.connect);
    EXPECT_EQ(recall_refusal_text(c.why), c.recall);
  }
  EXPECT_EQ(connect_no_tool_server_text("Cursor"),
            "Could not add Vorn to Cursor. Vorn's helper is missing from this build, so there is "
            "nothing for it to start.");
  // set_recall has no sentence of its own for a missing helper. It reuses the not-JSON one, which
  // names both causes.
  EXPECT_EQ(recall_no_tool_server_text(), recall_refusal_text(ConfigRefusal::kNotJson));

  // What the page used to be told for all of them: a read-only file, an empty
  // one just written and a valid one that is fine each get their own.
  std::string path = home.write(".cursor/mcp.json", R"({"mcpServers":{}})");
  // Made read-only while its content is valid, so the refusal can only be about permission.
  chmod(path.c_str(), 0444);
  EXPECT_EQ(connect("cursor"), connect_refused("Cursor", ConfigRefusal::kReadOnly));
  // Made writable again before the next write, which reuses the same path.
  chmod(path.c_str(), 0644);
  home.write(".cursor/mcp.json", "");
  // An empty file written just now is taken as one another program is writing, not as empty.
  EXPECT_EQ(connect("cursor"), connect_refused("Cursor", ConfigRefusal::kInUse));
  std::string settings = home.write(".claude/settings.json", "{\"hooks\":{\"UserPromptSubmit\":[");
  // A half-written settings file seen right away gets the in-use answer.
  EXPECT_EQ(set_recall(true), recall_refused(ConfigRefusal::kInUse)) << "half written just now";
  settle(settings);
  // The same bytes, once settled, are called not JSON, and the file keeps them.
  EXPECT_EQ(set_recall(true), recall_refused(ConfigRefusal::kNotJson)) << "left so";
  EXPECT_EQ(testing::read_file(settings), "{\"hooks\":{\"UserPromptSubmit\":[");
}

TEST_F(McpCommands, UnknownClientsMissingToolServerOrHomeWriteNothing) {
  using Step = WiringRefusal::Step;
  // Client ids are matched exactly: other case, surrounding spaces, an empty id or an unknown
  // client all answer "null".
  for (const char* id : {"CLAUDE-CODE", "Cursor", "cursor ", " cursor", "", "zed", "vscode"})
    EXPECT_EQ(connect(id), "null") << id;
  // None of those calls wrote anything into the home folder.
  EXPECT_EQ(leftovers(home.path(), ""), std::vector<std::string>{"opt"});

  // A copy of the paths with no home makes connect_client fail at the kNoHome step.
  CommandPaths no_home = context.paths;
  no_home.home.reset();
  EXPECT_EQ(connect_client(no_home, "cursor").error().step, Step::kNoHome);
  // Claude Desktop needs app_support, and its absence is reported as the same kNoHome step.
  CommandPaths no_app_support = context.paths;
  no_app_support.app_support.reset();
  EXPECT_EQ(connect_client(no_app_support, "claude-desktop").error().step, Step::kNoHome);

  // With the tool server gone, connecting is refused with the missing-helper text, and the config
  // block answers "null".
  fs::remove(tool_server);
  EXPECT_EQ(connect("cursor"), refused(connect_no_tool_server_text("Cursor")));
  EXPECT_EQ(resolved("mcp_config_block"), "null");
  // With no program folder at all, the step is kNoToolServer.
  context.paths.programs.reset();
  EXPECT_EQ(connect_client(context.paths, "cursor").error().step, Step::kNoToolServer);
  // None of these refusals left anything in the home folder.
  EXPECT_EQ(leftovers(home.path(), ""), std::vector<std::string>{"opt"});
}

TEST_F(McpCommands, ToolServerPathIsBesideTheProgram) {
  EXPECT_EQ(tool_server_path(context.paths), tool_server);
  // Anything the metadata query finds counts, a link to it as well.
  fs::remove(tool_server);
  // tool_server is now a symbolic link to a file elsewhere, and it still counts as found.
  fs::create_symlink(home.write("elsewhere/vorn-mcp", ""), tool_server);
  EXPECT_EQ(tool_server_path(context.paths), tool_server);
  fs::remove(home.at("elsewhere/vorn-mcp"));
  // Removing the target leaves a dangling link, and then no path is found.
  EXPECT_EQ(tool_server_path(context.paths), std::nullopt);  // the link leads nowhere
  // The real program folder (the test's own): nothing named vorn-mcp there.
  EXPECT_EQ(tool_server_path(paths_from_environment()), std::nullopt);
  // Bytes that are not UTF-8 become U+FFFD in the entry.
  EXPECT_EQ(mcp_server_entry("/opt/caf\xE9/vorn-mcp"),
            (json{{"args", json::array()}, {"command", "/opt/caf\xEF\xBF\xBD/vorn-mcp"}}));
}

TEST_F(McpCommands, ClientsAreListedWhenTheirFileExists) {
  // No client file exists yet, so the list is empty.
  EXPECT_EQ(resolved("mcp_clients"), "[]");
  connect("cursor");
  // Each row is id, display name and whether our entry is in the file.
  EXPECT_EQ(resolved("mcp_clients"), R"([["cursor","Cursor",true]])");
  struct Case {
    const char* claude_code;
    bool connected;
  } cases[] = {
      {R"({"mcpServers":{"vorn":null}})", true},
      {R"({"mcpServers":{"vorn":{"command":"/elsewhere"}}})", true},
      {R"({"mcpServers":{"other":{}}})", false},
      {R"({"mcpServers":[{"vorn":{}}]})", false},
      {R"({"vorn":{}})", false},
      {"", false},
      {"{not json", false},
      {"[]", false},
  };
  // Claude Code is listed whenever its file exists, even empty or not JSON. It is connected only
  // when mcpServers is an object holding a "vorn" key, even one whose value is null.
  for (const Case& c : cases) {
    home.write(".claude.json", c.claude_code);
    EXPECT_EQ(resolved("mcp_clients"), std::string(R"([["claude-code","Claude Code",)") +
                                           (c.connected ? "true" : "false") +
                                           R"(],["cursor","Cursor",true]])")
        << c.claude_code;
  }
  // Table order; a FIFO at a client's place is listed, not connected, and never waited on.
  home.write(".claude.json", "{}");
  fs::create_directories(home.at(".config/Claude"));
  // A FIFO where Claude Desktop's file goes. Reading it would block, so listing must not open it
  // for reading.
  ASSERT_EQ(mkfifo(home.at(".config/Claude/claude_desktop_config.json").c_str(), 0600), 0);
  // Rows follow the client table's order, not the order in which the files appeared.
  EXPECT_EQ(resolved("mcp_clients"),
            R"([["claude-desktop","Claude Desktop",false],["claude-code","Claude Code",false],)"
            R"(["cursor","Cursor",true]])");
}

TEST_F(McpCommands, ConfigBlockForAnyOtherClient) {
  std::string want = with_tool_server(fixture("cursor_mcp.json"), tool_server);
  // The block is shown without the fixture's final line feed.
  want.pop_back();  // no final line feed
  EXPECT_EQ(resolved("mcp_config_block"), quoted(want));
  // Seven line feeds with none at the end means eight lines.
  EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), 7);  // eight lines
}

TEST_F(McpCommands, AConnectionIsCountedOnlyWhenWritten) {
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  // Telemetry is switched on so that connections are counted at all.
  ASSERT_TRUE(settings_set(*db, "telemetry.enabled", "yes"));
  // Counts the rows for 'connected', or -1 when the query returns no row.
  auto counted = [&] {
    Stmt st = db->prepare("SELECT count(*) FROM counted WHERE name = 'connected'");
    return st.next() ? st.int64(0) : -1;
  };
  connect("cursor");
  EXPECT_EQ(counted(), 1);
  connect("zed");
  home.write(".claude.json", "[]");
  connect("claude-code");
  // An unknown client and a refused write (a top-level array) add nothing, so the count stays at
  // 1.
  EXPECT_EQ(counted(), 1);
  connect("claude-desktop");
  // A successful write for another client adds the second row.
  EXPECT_EQ(counted(), 2);
}

}  // namespace
}  // namespace vorn::commands
