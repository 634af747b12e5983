// The project memory commands through the router on a real index in a
// throw-away home: the record's shape, what is counted, carrying through the
// shell double, paths the index does not know, redaction of the text that
// leaves the application, and the answers without an index.
#include "commands/memory/memory_commands.h"

#include <gtest/gtest.h>

#include "base/json/json_util.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_writing.h"
#include "recall/memory/project_memory.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

class MemoryCommands : public ::testing::Test {
 protected:
  MemoryCommands() {
    CommandTable table;
    register_memory_commands(table);
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
    db = open_index();
    settings_set(*db, "telemetry.enabled", "yes");
  }

  void add(const std::string& id, const std::string& path, int64_t ended,
           const std::vector<std::string>& person, const std::string& source = "claude-code",
           uint32_t minutes = 30) {
    std::vector<Turn> turns;
    for (const std::string& p : person) {
      turns.push_back({"You", p});
      turns.push_back({"Assistant", "Understood."});
    }
    ASSERT_TRUE(put_session(*db, Session{id, source, "Title " + id, "shop", path, "", ended,
                                         static_cast<uint32_t>(turns.size()), minutes}));
    ASSERT_TRUE(put_messages(*db, id, turns, "fp-" + id));
  }
  void note(const std::string& path, const std::string& text, const std::string& source,
            int64_t at) {
    Stmt st = db->prepare(
        "INSERT INTO noted (project_path, text, source, recorded_at) VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, path).bind(2, text).bind(3, source).bind(4, at);
    ASSERT_TRUE(st.run());
  }

  Answer call(std::string_view name, const json& args) {
    std::optional<Answer> a = call_and_wait(*router, name, json_dump(args));
    EXPECT_TRUE(a) << name;
    return a ? *a : Answer{};
  }
  std::vector<std::string> counted() {
    std::vector<std::string> out;
    Stmt st = db->prepare("SELECT name, detail FROM counted ORDER BY id");
    while (st.next()) out.push_back(st.text(0) + "/" + st.text(1));
    return out;
  }

  testing::TempHome home;
  HeadlessPorts ports;
  CommandContext context = ports.context();
  std::optional<Router> router;
  std::optional<Db> db;
};

TEST_F(MemoryCommands, TheRecordInTheFrontEndsShape) {
  add("s1", "/work/shop", 1000, {"Always run the tests before pushing.", "Ship the cart page"});
  add("s2", "/work/shop", 2000, {"Always run the tests before pushing."}, "codex", 90);
  note("/work/shop", "Payments go through the queue.", "", 1500);
  note("/work/shop", "The cart is cached for 5 minutes.", "claude-code", 2500);
  Answer a = call("project_memory", {{"path", "/work/shop"}});
  ASSERT_TRUE(a.resolved) << a.text;
  EXPECT_EQ(a.text,
            R"({"name":"shop","path":"/work/shop","openedWith":"","lastOn":"",)"
            R"("decisions":[{"text":"Always run the tests before pushing","conversations":2}],)"
            R"("noted":[{"text":"The cart is cached for 5 minutes.","source":"claude-code",)"
            R"("recordedAt":2500},{"text":"Payments go through the queue.","source":"",)"
            R"("recordedAt":1500}],"recentWork":["Title s2","Title s1"],)"
            R"("assistants":["claude-code","codex"],"conversations":2,"turns":6,"minutes":120})");
  // The record is the collected memory, whose Markdown memory_text answers.
  Answer text = call("memory_text", {{"path", "/work/shop"}});
  ASSERT_TRUE(text.resolved);
  std::optional<ProjectMemory> memory = collect_project_memory(*db, "/work/shop");
  ASSERT_TRUE(memory);
  EXPECT_EQ(text.text, json_dump(json(render_project_memory(*memory))));
}

TEST_F(MemoryCommands, AProjectWithLittleToSayStillHasARecordAndAText) {
  add("s1", "/work/empty", 1000, {"ok"});
  Answer a = call("project_memory", {{"path", "/work/empty"}});
  std::optional<json> record = parse_json(a.text);
  ASSERT_TRUE(record && record->is_object()) << a.text;
  for (const char* key : {"decisions", "noted"}) EXPECT_EQ((*record)[key], json::array()) << key;
  EXPECT_EQ((*record)["openedWith"], "");
  EXPECT_EQ((*record)["lastOn"], "");
  std::optional<json> text = parse_json(call("memory_text", {{"path", "/work/empty"}}).text);
  ASSERT_TRUE(text && text->is_string());
  EXPECT_TRUE(text->get<std::string>().starts_with("# What I am working on: shop\n"));
}

TEST_F(MemoryCommands, OnlyTakingTheTextCounts) {
  add("s1", "/work/shop", 1000, {"Always run the tests before pushing."});
  ports.shell.set_carry_result({});
  call("project_memory", {{"path", "/work/shop"}});
  call("memory_into", {{"path", "/work/shop"}, {"assistant", "chatgpt"}});
  EXPECT_TRUE(counted().empty());
  call("memory_text", {{"path", "/work/shop"}});
  EXPECT_EQ(counted(), (std::vector<std::string>{"memory_taken/person"}));
  call("memory_text", {{"path", "/work/elsewhere"}});
  EXPECT_EQ(counted().size(), 1u);
  settings_set(*db, "telemetry.enabled", "no");
  call("memory_text", {{"path", "/work/shop"}});
  EXPECT_EQ(counted().size(), 1u);
  EXPECT_TRUE(ports.events.events().empty());
}

TEST_F(MemoryCommands, PathsTheIndexDoesNotKnow) {
  add("s1", "/work/shop", 1000, {"Always run the tests before pushing."});
  add("s2", "/sessions/abc", 1000, {"A cloud session's folder is not a project."});
  for (const std::string& path :
       {std::string(), std::string("/work/shop/"), std::string("/work/Shop"),
        std::string("../work/shop"), std::string("/work/shop/../shop"), std::string("a/b"),
        std::string("/sessions/abc"), std::string("/work/shop' OR '1'='1"), std::string(10000, 'a'),
        std::string("/work/shop\n")}) {
    SCOPED_TRACE(path.substr(0, 40));
    Answer a = call("project_memory", {{"path", path}});
    EXPECT_TRUE(a.resolved);
    EXPECT_EQ(a.text, "null");
    a = call("memory_text", {{"path", path}});
    EXPECT_EQ(a.text, "null");
    a = call("memory_into", {{"path", path}, {"assistant", "no-such-assistant"}});
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text, "Vorn has nothing on that project yet.");
  }
  EXPECT_TRUE(counted().empty());
  EXPECT_TRUE(ports.shell.calls().empty());
  EXPECT_EQ(call("project_memory", {{"path", "/work/shop"}}).text.substr(0, 8), R"({"name":)");
}

TEST_F(MemoryCommands, CarryingGoesThroughTheShellAfterTheMemoryIsRead) {
  add("s1", "/work/shop", 1000, {"Always run the tests before pushing."});
  std::string text =
      parse_json(call("memory_text", {{"path", "/work/shop"}}).text)->get<std::string>();
  // Headless: no window opens.
  Answer a = call("memory_into", {{"path", "/work/shop"}, {"assistant", "claude-web"}});
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "The assistant window did not open.");
  // The shell's sentence for an id outside its table comes back unchanged.
  ports.shell.set_carry_result(std::unexpected(std::string("Vorn does not know that assistant.")));
  a = call("memory_into", {{"path", "/work/shop"}, {"assistant", "copilot"}});
  EXPECT_EQ(a.text, "Vorn does not know that assistant.");
  ports.shell.set_carry_result({});
  a = call("memory_into", {{"path", "/work/shop"}, {"assistant", "gemini"}});
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "null");
  std::vector<RecordingShell::Call> calls = ports.shell.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"copilot", text}));
  EXPECT_EQ(calls[2].op, "carry_into_assistant_window");
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"gemini", text}));
}

TEST_F(MemoryCommands, CredentialsNeverLeaveInTheText) {
  const std::string key = "sk-ant-api03-" + std::string(40, 'Q');
  add("s1", "/work/shop", 1000, {"Always use the key " + key + " for staging."});
  add("s2", "/work/shop", 2000, {"Always use the key " + key + " for staging."});
  note("/work/shop", "Deploy token: ghp_" + std::string(36, 'Z'), "codex", 10);
  // The record reaches the page through the outbound gate too: from there it
  // is copied and carried.
  std::string record = call("project_memory", {{"path", "/work/shop"}}).text;
  EXPECT_EQ(record.find(key), std::string::npos) << record;
  EXPECT_NE(record.find("[redacted: anthropic key]"), std::string::npos) << record;
  std::string text =
      parse_json(call("memory_text", {{"path", "/work/shop"}}).text)->get<std::string>();
  EXPECT_EQ(text.find(key), std::string::npos) << text;
  EXPECT_EQ(text.find("ghp_ZZZZ"), std::string::npos) << text;
  EXPECT_NE(text.find("[redacted: "), std::string::npos) << text;
  // The note names what the credentials were taken from: a project memory.
  std::string note = text.substr(0, text.find('\n'));
  EXPECT_TRUE(note.starts_with("_Vorn removed ")) << note;
  EXPECT_NE(note.find(" from this project memory. "), std::string::npos) << note;
  ports.shell.set_carry_result({});
  call("memory_into", {{"path", "/work/shop"}, {"assistant", "chatgpt"}});
  EXPECT_EQ(ports.shell.calls().at(0).args[1], text);
}

TEST_F(MemoryCommands, WithoutAnIndex) {
  add("s1", "/work/shop", 1000, {"Always run the tests before pushing."});
  NoIndex none;
  context.index = &none;
  EXPECT_EQ(call("project_memory", {{"path", "/work/shop"}}).text, "null");
  EXPECT_EQ(call("memory_text", {{"path", "/work/shop"}}).text, "null");
  Answer a = call("memory_into", {{"path", "/work/shop"}, {"assistant", "chatgpt"}});
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "Vorn has nothing on that project yet.");
  EXPECT_TRUE(ports.shell.calls().empty());
  EXPECT_TRUE(counted().empty());
}

TEST_F(MemoryCommands, ArgumentsAreCheckedBeforeTheIndexIsRead) {
  Answer a = call("memory_into", {{"path", "/work/shop"}});
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text,
            "invalid args `assistant` for command `memory_into`: command memory_into missing "
            "required key assistant");
  a = call("project_memory", {{"path", nullptr}});
  EXPECT_EQ(a.text,
            "invalid args `path` for command `project_memory`: invalid type: null, expected a "
            "string");
  EXPECT_TRUE(ports.shell.calls().empty());
}

}  // namespace
}  // namespace vorn::commands
