// The relay to another agent: the script as /bin/sh runs it (every value
// reaches the agent unchanged, whatever it holds), one whole relay of a
// stopped session on a real index, the relay's refusals, where the agent is
// looked for, and the two commands through the router.
#include "commands/relay/relay.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "capture/indexing/indexing_pass.h"
#include "commands/ports/headless_ports.h"
#include "commands/relay/relay_commands.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "index/threads.h"
#include "platform/launch/fake_terminal_launcher.h"
#include "platform/system/fake_clock.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Remembers the earlier value before changing it; a nullopt value unsets the variable for as
  // long as the object lives.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  // The destructor restores the value, so the variable gets its old state back even when a failed
  // ASSERT ends the test early.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Points at the caller's name; every use here passes a string literal, which outlives the
  // object.
  const char* name_;
  std::optional<std::string> old_;
};

// Creates the parent folders, writes the text and sets mode 0755 so the file can be run; it
// returns the path so a call can be used inline.
std::string write_executable(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  chmod(path.c_str(), 0755);
  return path;
}

// A stand-in agent: writes the folder it runs in and then each argument it
// got, each followed by a NUL byte, to the file named by RELAY_OUT.
const char* kFakeAgent =
    "#!/bin/sh\n"
    "{ pwd | tr -d '\\n'; printf '\\0'; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$RELAY_OUT\"\n";

// Splits on NUL bytes, e.g. "a\0b\0" gives {"a", "b"}; text after the last NUL is dropped, and the
// agent script ends every field with a NUL.
std::vector<std::string> nul_fields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\0') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Runs the script with /bin/sh in a child process and returns its exit status, or -1 when a signal
// ended it; 127 means the shell itself could not be started.
int run_sh(const std::string& script) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The project folder, the agent path and the prompts hold quotes, dollars, backticks, newlines and
// an empty string, so any quoting slip would change the folder or the argument, or run a command.
TEST(RelayScript, EveryValueReachesTheAgentUnchanged) {
  testing::TempHome home;
  std::string project = home.at("it's my \"app\" $HOME `id`");
  fs::create_directories(project);
  std::string agent = write_executable(home.at("bin dir/co'dex"), kFakeAgent);
  std::string out = home.at("agent-args");
  ScopedEnv env("RELAY_OUT", out);
  const std::vector<std::string> prompts = {
      relay_prompt("Fix the \"parser\"; don't stop", "/tmp/relay/1.md"),
      "line one\nline two\n\n",
      "$(touch /tmp/vorn-pwned) `id` ${HOME} \\ '' \" * ? ~ ;|&<>",
      "",
  };
  // One script file is rewritten for each prompt, and the agent overwrites RELAY_OUT on each run,
  // so each check sees only that run.
  for (const std::string& prompt : prompts) {
    std::string script = write_executable(home.at("relay.command"), write_relay_script(project, agent, prompt));
    ASSERT_EQ(run_sh(script), 0) << prompt;
    std::vector<std::string> got = nul_fields(testing::read_file(out));
    // Exactly two fields, the working folder and one argument, mean the prompt reached the agent
    // as a single word.
    ASSERT_EQ(got.size(), 2u) << prompt;
    EXPECT_EQ(got[0], fs::canonical(project).string());
    EXPECT_EQ(got[1], prompt);
  }
  // The $(touch ...) prompt must stay plain text; if this file existed, the shell would have run
  // the command.
  EXPECT_FALSE(fs::exists("/tmp/vorn-pwned"));
}

// With the folder missing, "|| exit 1" ends the script before exec, so the agent never runs and
// never writes its output file.
TEST(RelayScript, AMissingFolderEndsTheScriptWithStatusOne) {
  testing::TempHome home;
  std::string out = home.at("agent-args");
  ScopedEnv env("RELAY_OUT", out);
  std::string agent = write_executable(home.at("codex"), kFakeAgent);
  std::string script = write_executable(
      home.at("relay.command"), write_relay_script(home.at("gone"), agent, "go"));
  EXPECT_EQ(run_sh(script), 1);
  EXPECT_FALSE(fs::exists(out));
  // Also pins the exact script text for plain values: each value is single-quoted, and each
  // command sits on its own line.
  EXPECT_EQ(write_relay_script("/p", "/a", "x"), "#!/bin/sh\ncd '/p' || exit 1\nexec '/a' 'x'\n");
}

// Both variables are cleared, so the search depends only on the temporary home and its .npmrc.
TEST(RelayAgent, CandidatesAndTheNamedAgent) {
  testing::TempHome home;
  ScopedEnv named("VORN_RELAY_AGENT", std::nullopt);
  ScopedEnv npm("NPM_CONFIG_PREFIX", std::nullopt);
  // The prefix line has spaces around "=" and a leading "~/", and it resolves to
  // <home>/npm-global, placed fourth after the three fixed places.
  home.write(".npmrc", "registry=https://example.invalid/\nprefix = ~/npm-global\n");
  RelayAgentSearch search = relay_agent_search(home.path());
  EXPECT_EQ(relay_agent_candidates(search),
            (std::vector<std::string>{home.at(".local/bin/codex"), "/usr/local/bin/codex", "/usr/bin/codex",
                                      home.at("npm-global/bin/codex"), home.at(".npm-global/bin/codex"),
                                      home.at(".bun/bin/codex"), home.at(".volta/bin/codex")}));
  // With no home, only the two system paths remain, because NPM_CONFIG_PREFIX is unset and no
  // .npmrc can be read.
  EXPECT_EQ(relay_agent_candidates(relay_agent_search(std::nullopt)),
            (std::vector<std::string>{"/usr/local/bin/codex", "/usr/bin/codex"}));

  // A folder named codex is not the program; a link to a file is.
  fs::create_directories(home.at(".local/bin/codex"));
  write_executable(home.at("real/codex"), "#!/bin/sh\n");
  fs::create_directories(home.at("npm-global/bin"));
  fs::create_symlink(home.at("real/codex"), home.at("npm-global/bin/codex"));
  // Checked only when neither system path holds a codex, since either one would be found before
  // the npm link.
  if (!fs::exists("/usr/local/bin/codex") && !fs::exists("/usr/bin/codex")) {
    EXPECT_EQ(find_relay_agent(search), home.at("npm-global/bin/codex"));
  }

  // The named agent is returned even though that path does not exist.
  ScopedEnv set("VORN_RELAY_AGENT", "/nowhere/my agent");
  EXPECT_EQ(find_relay_agent(relay_agent_search(home.path())), "/nowhere/my agent");
}

// A stopped session in the index, its project folder holding a space and a
// quote.
class RelaySession : public ::testing::Test {
 protected:
  // Writes a Claude session that stopped at its limit, indexes it, and takes the newest wall
  // session as the one to relay; the quote in the folder name tests the script's quoting.
  RelaySession() {
    project = home.at("work/it's an app");
    fs::create_directories(project);
    fixtures::claude_limit_session(home, "stopped-1", project, "Make the parser \"strict\"");
    db = open_index();
    index_pass(*db);
    wall = newest_wall_session(*db);
    folder = home.at("relay-folder/relay");
  }

  // The default agent path is never run; only the script text and the terminal request are
  // checked.
  RelayPorts ports(std::optional<std::string> agent = "/usr/bin/codex") {
    return RelayPorts{.terminal = &terminal, .clock = &clock, .folder = folder, .agent = agent};
  }
  std::vector<std::string> relay_files() const {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Sorted because directory order is unspecified, so the comparisons stay stable.
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempHome home;
  std::string project;
  std::optional<Db> db;
  std::optional<WallSession> wall;
  std::string folder;
  platform::RecordingTerminalLauncher terminal;
  // A fixed time makes the file names known in advance: 1772445000123 names both files.
  platform::ManualClock clock{1'772'445'000'123};
};

TEST_F(RelaySession, OneRelayWritesTheConversationAndTheScriptAndOpensATerminal) {
  ASSERT_TRUE(wall);
  EXPECT_EQ(wall->project_path, project);
  ASSERT_TRUE(relay_session(*db, *wall, ports()));
  EXPECT_EQ(relay_files(), (std::vector<std::string>{"1772445000123.command", "1772445000123.md"}));
  std::string md = folder + "/1772445000123.md";
  std::string script = folder + "/1772445000123.command";
  // A line of the session's conversation appears in the written file.
  EXPECT_NE(testing::read_file(md).find("Reading the parser first."), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(script.c_str(), &st), 0);
  // Only the permission bits are compared; the file-type bits are masked off.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The prompt names the full path of the .md file, which is what relay_session passes to
  // relay_prompt.
  EXPECT_EQ(testing::read_file(script),
            write_relay_script(project, "/usr/bin/codex", relay_prompt(wall->title, md)));
  EXPECT_EQ(terminal.opened(), (std::vector<std::string>{script}));
  // The agent's new session will join the same thread.
  EXPECT_EQ(awaiting_projects(*db), (std::vector<std::string>{project}));

  // A second relay in the same millisecond does not replace the first's files.
  ASSERT_TRUE(relay_session(*db, *wall, ports()));
  // The clock has not moved, so the second pair takes the next free names and four files exist.
  EXPECT_EQ(relay_files().size(), 4u);
}

TEST_F(RelaySession, RefusalsWriteNothingOrKeepWhatWasWritten) {
  ASSERT_TRUE(wall);
  // No agent, no folder for the relay, or no project folder: nothing written.
  EXPECT_FALSE(relay_session(*db, *wall, ports(std::nullopt)));
  RelayPorts no_folder = ports();
  no_folder.folder = std::nullopt;
  EXPECT_FALSE(relay_session(*db, *wall, no_folder));
  WallSession moved = *wall;
  moved.project_path = home.at("work/moved away");
  EXPECT_FALSE(relay_session(*db, moved, ports()));
  WallSession unknown = *wall;
  unknown.session_id = "not-in-the-index";
  // An unknown session fails in build_handover before any port is used.
  EXPECT_FALSE(relay_session(*db, unknown, ports()));
  // None of the refusals above created the relay folder or opened a terminal.
  EXPECT_TRUE(relay_files().empty());
  EXPECT_TRUE(terminal.opened().empty());

  // A terminal that does not open: not relayed, the files stay.
  terminal.set_answer(false);
  // Files are written before the terminal is asked, so this refusal leaves one conversation and
  // one script, and the launcher still logs the attempt.
  EXPECT_FALSE(relay_session(*db, *wall, ports()));
  EXPECT_EQ(relay_files().size(), 2u);
  EXPECT_EQ(terminal.opened().size(), 1u);
}

class RelayCommands : public ::testing::Test {
 protected:
  // Registers only the relay commands and expects the table to report no problems with them.
  RelayCommands() {
    CommandTable table;
    register_relay_commands(table);
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
  }
  // Calls through the router and waits for the answer, returning its text; a rejection or a
  // missing answer fails the test and yields empty text.
  std::string resolved(std::string_view name, std::string args = "{}") {
    std::optional<Answer> a = call_and_wait(*router, name, std::move(args));
    EXPECT_TRUE(a && a->resolved) << name << ": " << (a ? a->text : "not found");
    return a ? a->text : "";
  }

  testing::TempHome home;
  HeadlessPorts ports;
  CommandContext context = ports.context();
  std::optional<Router> router;
};

TEST_F(RelayCommands, StatusAndSwitch) {
  // The \xff byte in the named path comes back as the UTF-8 replacement character in the status
  // JSON.
  ScopedEnv named("VORN_RELAY_AGENT", "/opt/none/agent \xff");
  EXPECT_EQ(resolved("relay_status"), "{\"on\":false,\"agent\":\"/opt/none/agent \xef\xbf\xbd\"}");
  EXPECT_EQ(resolved("set_relay", R"({"on": true})"), "true");
  EXPECT_EQ(resolved("relay_status"), "{\"on\":true,\"agent\":\"/opt/none/agent \xef\xbf\xbd\"}");
  EXPECT_EQ(resolved("set_relay", R"({"on": false})"), "true");
  std::optional<Db> db = open_index();
  EXPECT_EQ(settings_get(*db, "relay_to_codex"), "off");
  // relay_enabled accepts only the exact text "on": other letter case, a leading space and other
  // truthy words all read as off.
  for (const char* value : {"ON", "On", " on", "yes", "1"}) {
    settings_set(*db, "relay_to_codex", value);
    EXPECT_FALSE(relay_enabled(*db)) << value;
  }
  // A non-boolean "on" argument makes the call reject.
  std::optional<Answer> bad = call_and_wait(*router, "set_relay", R"({"on": "yes"})");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->resolved);
}

TEST_F(RelayCommands, WithoutAnIndexTheRelayIsOffAndTheAgentStillShows) {
  ScopedEnv named("VORN_RELAY_AGENT", std::nullopt);
  // With NoIndex in the context, the status reads off and set_relay answers false.
  NoIndex none;
  context.index = &none;
  if (!fs::exists("/usr/local/bin/codex") && !fs::exists("/usr/bin/codex")) {
    EXPECT_EQ(resolved("relay_status"), R"({"on":false,"agent":null})");
  }
  // The agent is still looked for without an index: the file at ~/.local/bin/codex, the first
  // candidate, is reported.
  home.write(".local/bin/codex", "#!/bin/sh\n");
  EXPECT_EQ(resolved("relay_status"), "{\"on\":false,\"agent\":\"" + home.at(".local/bin/codex") + "\"}");
  EXPECT_EQ(resolved("set_relay", R"({"on": true})"), "false");
}

}  // namespace
}  // namespace vorn::commands
