// The handover commands through the router on a real index in a throw-away
// home: which rendering each command picks, what each one records, saving
// twice, the usage-limit wall, carrying through the shell double, ids that
// are unknown or try to name a path, and the answers without an index.
#include "commands/handover/handover_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/json/json_util.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_writing.h"
#include "platform/system/fake_clock.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

// Appended as a last assistant turn, this makes save_transcript report a wall for the claude-code
// source; the same turns under the chatgpt source report none.
const char kLimitNotice[] = "You've hit your session limit · resets 4pm";

// Downloads is created first because save_transcript does not create it. The clock goes into the
// context before the router is built from it, and counting is switched on so every handed_over
// counter lands in `counted`.
class HandoverCommands : public ::testing::Test {
 protected:
  HandoverCommands() {
    fs::create_directories(home.at("Downloads"));
    context.clock = &clock;
    CommandTable table;
    register_handover_commands(table);
    // An empty problems() list means all four registrations were accepted.
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
    db = open_index();
    settings_set(*db, "telemetry.enabled", "yes");
  }

  // Stores the session and its turns so that compose can read them back from the index; the
  // message count is the number of turns given.
  void store(const std::string& id, const std::string& source, const std::vector<Turn>& turns,
             const std::string& project_path = "/work/app") {
    ASSERT_TRUE(put_session(*db, Session{id, source, "Stored " + id, "app", project_path, "",
                                         1700000000000, static_cast<uint32_t>(turns.size()), 3}));
    ASSERT_TRUE(put_messages(*db, id, turns, "fp-" + id));
  }

  // The handover record as the front end sends it; `assistant` is added for
  // the commands that take one (the others ignore it).
  static std::string request(const std::string& id, const std::string& source,
                             const std::string& assistant = "chatgpt",
                             const std::string& title = "Fix the login page",
                             const std::string& resume = "") {
    // Every field is sent, so argument checking passes; the tests change only id, source,
    // assistant, title and resume point.
    return json_dump(json{{"sessionId", id},
                          {"title", title},
                          {"source", source},
                          {"resumePoint", resume},
                          {"when", "yesterday"},
                          {"project", "app"},
                          {"assistant", assistant}});
  }

  // A call that never answers fails the test and yields a default Answer, so the checks that
  // follow fail instead of dereferencing nothing.
  Answer call(std::string_view name, std::string args) {
    std::optional<Answer> a = call_and_wait(*router, name, std::move(args));
    EXPECT_TRUE(a) << name;
    return a ? *a : Answer{};
  }
  // An answer that will not parse becomes the string "unreadable", so a later comparison fails
  // visibly.
  json resolved(std::string_view name, std::string args) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.resolved) << name << ": " << a.text;
    return parse_json(a.text).value_or(json("unreadable"));
  }

  // Joins each row's columns with "/": session cc-1 made at 1700000000 reads "cc-1/1700000000".
  std::vector<std::string> rows(const char* sql) {
    std::vector<std::string> out;
    Stmt st = db->prepare(sql);
    while (st.next()) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st.get()); i++) row += (i ? "/" : "") + st.text(i);
      out.push_back(row);
    }
    return out;
  }
  std::vector<std::string> handovers() {
    return rows("SELECT session_id, made_at FROM handovers ORDER BY rowid");
  }
  std::vector<std::string> counted() {
    // Ordered by id, which is insertion order, so repeated counters keep their sequence.
    return rows("SELECT name, detail FROM counted ORDER BY id");
  }
  // Sorted because directory_iterator gives no order.
  std::vector<std::string> downloads() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.at("Downloads")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempHome home;
  HeadlessPorts ports;
  CommandContext context = ports.context();
  // Milliseconds; the handover test sets wall seconds directly to control made_at.
  platform::ManualClock clock{1'700'000'000'000};
  std::optional<Router> router;
  std::optional<Db> db;
};

// The second turn's sentence is searched for in every rendering to show the conversation made it
// into the text.
const std::vector<Turn> kTurns = {{"You", "Fix the login page, it loops forever"},
                                  {"Assistant", "The redirect checks the wrong cookie."},
                                  {"You", "Use the session cookie then"},
                                  {"Assistant", "Done: the check reads the session cookie now."}};

// The tagged rendering starts with "<"; the Markdown one starts with "#".
bool tagged(const std::string& text) { return text.starts_with("<"); }

TEST_F(HandoverCommands, RenderingFollowsTheSourceOrTheTargetAssistant) {
  store("cc-1", "claude-code", kTurns);
  store("gpt-1", "chatgpt", kTurns);
  // Each case names the command, the conversation, the source and assistant sent, and the expected
  // rendering. The "cowork" case sends a source other than the one stored, showing the request's
  // source decides for handover_text.
  struct Case {
    const char* command;
    const char* id;
    const char* source;
    const char* assistant;
    bool tagged;
  } cases[] = {
      {"handover_text", "cc-1", "claude-code", "chatgpt", true},  // by the source
      {"handover_text", "gpt-1", "chatgpt", "claude-web", false},
      {"handover_text", "cc-1", "cowork", "chatgpt", true},
      {"handover_text_for", "cc-1", "claude-code", "chatgpt", false},  // by the assistant
      {"handover_text_for", "cc-1", "claude-code", "claude-web", true},
      {"handover_text_for", "gpt-1", "chatgpt", "claude-web", true},
      {"hand_over_into", "cc-1", "claude-code", "gemini", false},
      {"hand_over_into", "gpt-1", "chatgpt", "claude-web", true},
  };
  // Without a success result the shell double reports that no window opened, and hand_over_into
  // would reject.
  ports.shell.set_carry_result({});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.id + " for " + c.assistant);
    json answer = resolved(c.command, request(c.id, c.source, c.assistant));
    std::string text;
    if (std::string_view(c.command) == "handover_text") {
      ASSERT_TRUE(answer.is_object() && answer.size() == 1 && answer["text"].is_string());
      text = answer["text"];
    } else if (std::string_view(c.command) == "handover_text_for") {
      ASSERT_TRUE(answer.is_string());
      text = answer;
    } else {
      ASSERT_TRUE(answer.is_null());
      // The double records the assistant as the first argument and the carried text as the second.
      text = ports.shell.calls().back().args[1];
      EXPECT_EQ(ports.shell.calls().back().args[0], c.assistant);
    }
    EXPECT_EQ(tagged(text), c.tagged) << text.substr(0, 200);
    EXPECT_NE(text.find("The redirect checks the wrong cookie."), std::string::npos);
  }
}

// An empty or whitespace-only resume point adds no pick-up line; a real one is quoted after "Pick
// up from: ".
TEST_F(HandoverCommands, ThePickUpLineComesOnlyWithAResumePoint) {
  store("gpt-1", "chatgpt", kTurns);
  auto text = [&](const std::string& resume) {
    return resolved("handover_text", request("gpt-1", "chatgpt", "", "t", resume))["text"]
        .get<std::string>();
  };
  EXPECT_EQ(text("").find("Pick up from: "), std::string::npos);
  EXPECT_EQ(text(" \n\t").find("Pick up from: "), std::string::npos);
  EXPECT_NE(text("Use the session cookie then").find("Pick up from: Use the session cookie then"),
            std::string::npos);
}

// Two clipboard handovers a minute apart give two rows stamped in seconds but only one thread.
TEST_F(HandoverCommands, TheClipboardRecordsEachHandoverAndOneThread) {
  store("cc-1", "claude-code", kTurns);
  clock.set_wall_secs(1'700'000'000);
  resolved("handover_text", request("cc-1", "claude-code"));
  clock.set_wall_secs(1'700'000'060);
  resolved("handover_text", request("cc-1", "claude-code"));
  // Seconds, not milliseconds.
  EXPECT_EQ(handovers(), (std::vector<std::string>{"cc-1/1700000000", "cc-1/1700000060"}));
  // The expected row is title, project and awaiting joined by "/": the project comes from the
  // stored path "/work/app", not the request's "app", hence the double slash, and awaiting > 0
  // reads 1.
  EXPECT_EQ(rows("SELECT t.title, t.project, t.awaiting > 0 FROM threads t "
                 "JOIN thread_members m USING (thread_id) WHERE m.session_id = 'cc-1'"),
            (std::vector<std::string>{"Fix the login page//work/app/1"}));
  EXPECT_EQ(counted(),
            (std::vector<std::string>{"handed_over/clipboard", "handed_over/clipboard"}));
  // Clipboard handovers emit no change event.
  EXPECT_TRUE(ports.events.events().empty());

  // For a named assistant only the counter; into the window nothing at all.
  resolved("handover_text_for", request("cc-1", "claude-code", "chatgpt"));
  ports.shell.set_carry_result({});
  resolved("hand_over_into", request("cc-1", "claude-code", "chatgpt"));
  // handover_text_for added one counter, detail "clipboard", and no handovers row; hand_over_into
  // added neither.
  EXPECT_EQ(handovers().size(), 2u);
  EXPECT_EQ(counted().size(), 3u);
  EXPECT_EQ(counted().back(), "handed_over/clipboard");
  EXPECT_TRUE(ports.events.events().empty());

  // Counting off: the handover is still recorded, the counter is not.
  settings_set(*db, "telemetry.enabled", "no");
  resolved("handover_text", request("cc-1", "claude-code"));
  EXPECT_EQ(handovers().size(), 3u);
  EXPECT_EQ(counted().size(), 3u);
}

TEST_F(HandoverCommands, SavingTwiceGivesTwoFilesAndTwoRows) {
  store("gpt-1", "chatgpt", kTurns);
  // Called without resolved() so the raw text keeps its key order for the exact comparison below.
  Answer first_answer = call("save_transcript", request("gpt-1", "chatgpt"));
  json first = parse_json(first_answer.text).value_or(json());
  json second = resolved("save_transcript", request("gpt-1", "chatgpt"));
  // The keys in the order the front end reads them.
  EXPECT_EQ(first_answer.text, "{\"path\":\"" + home.at("Downloads/Fix-the-login-page.md") +
                                   "\",\"words\":" + first["words"].dump() + ",\"wall\":null}");
  // The second save finds the name taken and moves on to " (2)".
  EXPECT_EQ(second["path"], home.at("Downloads/Fix-the-login-page (2).md"));
  EXPECT_EQ(downloads(),
            (std::vector<std::string>{"Fix-the-login-page (2).md", "Fix-the-login-page.md"}));
  std::string written = testing::read_file(first["path"]);
  EXPECT_TRUE(written.starts_with("#"));  // a chatgpt conversation: Markdown
  // Counts runs of characters between spaces, newlines and tabs: "# a b\n" gives 3. The answer's
  // words must match this count of the written file.
  size_t words = 0;
  bool in_word = false;
  for (char ch : written) {
    bool space = ch == ' ' || ch == '\n' || ch == '\t';
    if (!space && !in_word) words++;
    in_word = !space;
  }
  EXPECT_EQ(first["words"], words);
  EXPECT_EQ(testing::read_file(second["path"]), written);
  EXPECT_EQ(handovers().size(), 2u);
  EXPECT_EQ(counted(), (std::vector<std::string>{"handed_over/file", "handed_over/file"}));
  std::vector<RecordingEventSink::Event> events = ports.events.events();
  // One "vorn:changed" event per save, each with a null payload.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "vorn:changed");
  EXPECT_EQ(events[0].payload, "null");
}

// Only a conversation whose last turn is a limit notice, under a source with limit markers,
// reports a wall.
TEST_F(HandoverCommands, AWallIsTheSourceOfAConversationStoppedAtItsLimit) {
  std::vector<Turn> stopped = kTurns;
  stopped.push_back({"Assistant", kLimitNotice});
  store("cc-wall", "claude-code", stopped);
  store("cc-ok", "claude-code", kTurns);
  store("gpt-wall", "chatgpt", stopped);  // no markers for this source
  EXPECT_EQ(resolved("save_transcript", request("cc-wall", "claude-code"))["wall"], "claude-code");
  EXPECT_EQ(resolved("save_transcript", request("cc-ok", "claude-code"))["wall"], nullptr);
  EXPECT_EQ(resolved("save_transcript", request("gpt-wall", "chatgpt"))["wall"], nullptr);
  // The file of a Claude conversation is tagged.
  EXPECT_TRUE(tagged(testing::read_file(home.at("Downloads/Fix-the-login-page.md"))));
}

TEST_F(HandoverCommands, UnknownIdsAndIdsNamingPathsComposeAndRecordNothing) {
  store("cc-1", "claude-code", kTurns);
  // A transcript one folder up from where transcripts live, which "../x"
  // would reach if the id were joined into a path unchecked.
  fixtures::claude_file(
      home, "x", fixtures::jl(fixtures::claude_user("a secret plan", "2026-01-01T10:00:00Z")));
  // A transcript placed one folder above where transcripts live, so an id joined into a path
  // unchecked would find it.
  home.write(".claude/x.jsonl",
             fixtures::jl(fixtures::claude_user("outside the folder", "2026-01-01T10:00:00Z")));
  ports.shell.set_carry_result({});
  // Covers empty, unknown, path-like, percent-encoded, quoted, newline-ended and very long ids;
  // each must give every command's empty answer.
  for (const std::string& id :
       {std::string(), std::string("nope"), std::string("../x"), std::string("a/b"),
        std::string("../projects/-home-me-app/x"), std::string("cc-1' OR '1'='1"),
        std::string(10000, 'a'), std::string("cc-1\n"), std::string("%2e%2e%2fx")}) {
    SCOPED_TRACE(id.substr(0, 40));
    EXPECT_EQ(call("handover_text", request(id, "claude-code")).text, R"({"text":null})");
    EXPECT_TRUE(resolved("handover_text_for", request(id, "claude-code")).is_null());
    // A path-like title is sent too; with no conversation composed no file is written at all.
    EXPECT_EQ(call("save_transcript", request(id, "claude-code", "chatgpt", "../../etc/x")).text,
              R"({"path":null,"words":0,"wall":null})");
    // hand_over_into rejects with its own sentence before the shell is touched.
    Answer into = call("hand_over_into", request(id, "claude-code"));
    EXPECT_FALSE(into.resolved);
    EXPECT_EQ(into.text, "Could not read that conversation.");
  }
  EXPECT_TRUE(handovers().empty());
  EXPECT_TRUE(rows("SELECT thread_id FROM threads").empty());
  EXPECT_TRUE(counted().empty());
  EXPECT_TRUE(downloads().empty());
  EXPECT_TRUE(ports.shell.calls().empty());
  EXPECT_TRUE(ports.events.events().empty());
  // The index is whole and still opens.
  EXPECT_EQ(rows("PRAGMA integrity_check"), (std::vector<std::string>{"ok"}));
  EXPECT_TRUE(open_index());
}

// The title is reduced to a file name inside Downloads: separators and leading dots are stripped,
// an empty title gets a default name, and 5000 characters become 60.
TEST_F(HandoverCommands, ATitleNamesTheFileButNeverItsFolder) {
  store("gpt-1", "chatgpt", kTurns);
  struct Case {
    std::string title;
    std::string file;
  } cases[] = {{"../../.bashrc", "bashrc.md"},
               {"/etc/passwd", "etc-passwd.md"},
               {"", "vorn-conversation.md"},
               {std::string(5000, 'x'), std::string(60, 'x') + ".md"}};
  for (const Case& c : cases) {
    json saved = resolved("save_transcript", request("gpt-1", "chatgpt", "", c.title));
    EXPECT_EQ(saved["path"], home.at("Downloads/" + c.file)) << c.title.substr(0, 20);
  }
  EXPECT_EQ(downloads().size(), 4u);
  // Nothing reached the home folder through the title.
  EXPECT_FALSE(fs::exists(home.at(".bashrc")));
}

TEST_F(HandoverCommands, CarryingGoesThroughTheShellAfterTheTextIsComposed) {
  store("gpt-1", "chatgpt", kTurns);
  // The double answers as a machine without a desktop: no window.
  Answer a = call("hand_over_into", request("gpt-1", "chatgpt", "grok"));
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "The assistant window did not open.");
  // The shell's own sentences reject the call unchanged.
  for (const char* error : {"Vorn does not know that assistant.",
                            "Could not reach the assistant: the page went away"}) {
    ports.shell.set_carry_result(std::unexpected(std::string(error)));
    a = call("hand_over_into", request("gpt-1", "chatgpt", "copilot"));
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text, error);
  }
  ports.shell.set_carry_result({});
  a = call("hand_over_into", request("gpt-1", "chatgpt", "grok"));
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "null");
  std::vector<RecordingShell::Call> calls = ports.shell.calls();
  // Four calls: the failed one, the two rejected ones, and the carried one.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].op, "carry_into_assistant_window");
  EXPECT_EQ(calls[2].args[0], "copilot");
  EXPECT_EQ(calls[3].args[0], "grok");
  // The carried text equals what handover_text_for composes for the same assistant.
  EXPECT_EQ(calls[3].args[1],
            resolved("handover_text_for", request("gpt-1", "chatgpt", "grok")).get<std::string>());
  // Carrying into the window records no handover.
  EXPECT_TRUE(handovers().empty());
}

TEST_F(HandoverCommands, WithoutAnIndexATranscriptStillHandsOverAndNothingIsRecorded) {
  fixtures::claude_file(
      home, "on-disk",
      fixtures::jl(fixtures::claude_user("Make the build reproducible", "2026-01-01T10:00:00Z")) +
          fixtures::jl(fixtures::claude_assistant(
              json::array({{{"type", "text"}, {"text", "Pinned every tool version."}}}),
              "2026-01-01T10:00:09Z")));
  store("stored-only", "chatgpt", kTurns);
  // NoIndex makes ctx.index->open() fail, so every command runs with a null db.
  NoIndex none;
  context.index = &none;

  // The on-disk transcript is read without the index and hands over.
  json text = resolved("handover_text", request("on-disk", "claude-code"));
  ASSERT_TRUE(text["text"].is_string());
  EXPECT_NE(text["text"].get<std::string>().find("Pinned every tool version."), std::string::npos);
  EXPECT_TRUE(resolved("handover_text_for", request("on-disk", "claude-code")).is_string());
  json saved = resolved("save_transcript", request("on-disk", "claude-code"));
  // The file is named from the request's title.
  EXPECT_EQ(saved["path"], home.at("Downloads/Fix-the-login-page.md"));
  EXPECT_GT(saved["words"].get<int>(), 10);
  EXPECT_EQ(saved["wall"], nullptr);
  // Stored turns need the index.
  EXPECT_EQ(call("handover_text", request("stored-only", "chatgpt")).text, R"({"text":null})");

  EXPECT_TRUE(handovers().empty());
  EXPECT_TRUE(rows("SELECT thread_id FROM threads").empty());
  EXPECT_TRUE(counted().empty());
  EXPECT_TRUE(ports.events.events().empty());
}

// Removing Downloads must not lead save_transcript to recreate it.
TEST_F(HandoverCommands, AMissingDownloadsFolderIsNotCreated) {
  store("gpt-1", "chatgpt", kTurns);
  fs::remove(home.at("Downloads"));
  EXPECT_EQ(call("save_transcript", request("gpt-1", "chatgpt")).text,
            R"({"path":null,"words":0,"wall":null})");
  EXPECT_FALSE(fs::exists(home.at("Downloads")));
  EXPECT_TRUE(handovers().empty());
  EXPECT_TRUE(ports.events.events().empty());
}

// The router rejects missing keys, nulls and wrong types with its own message before any command
// runs.
TEST_F(HandoverCommands, ArgumentsAreCheckedBeforeAnythingIsDone) {
  store("gpt-1", "chatgpt", kTurns);
  Answer a = call("handover_text", R"({"sessionId": "gpt-1", "title": "t", "source": "chatgpt"})");
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text,
            "invalid args `resumePoint` for command `handover_text`: command handover_text "
            "missing required key resumePoint");
  a = call("hand_over_into", R"({"sessionId": "gpt-1", "source": "chatgpt", "resumePoint": "",
                                 "when": "", "project": "", "assistant": null})");
  EXPECT_EQ(a.text,
            "invalid args `assistant` for command `hand_over_into`: invalid type: null, expected "
            "a string");
  a = call("save_transcript", R"({"sessionId": 7})");
  EXPECT_EQ(a.text,
            "invalid args `sessionId` for command `save_transcript`: invalid type: integer `7`, "
            "expected a string");
  // No record, file or shell call followed the rejected calls.
  EXPECT_TRUE(handovers().empty());
  EXPECT_TRUE(downloads().empty());
  EXPECT_TRUE(ports.shell.calls().empty());
}

}  // namespace
}  // namespace vorn::commands
