// Claude Code rewrites ~/.claude.json (and its settings file) in place: it
// opens the file with truncation, then writes. Between the two the file is
// empty; an empty file read then as "{}" and our entry renamed over it would
// leave a file holding only our entry, the other program's write going to the
// inode we replaced. Here another process does exactly that while connect_mcp
// and set_recall run: nothing it keeps in its file may ever be lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_util.h"
#include "commands/wiring/tests/wiring_fixture.h"

namespace vorn::commands {
namespace {

// The members the other program keeps (what in_place_writer writes).
const json kTheirs = json::parse(R"({
  "numStartups": 41,
  "theme": "dark",
  "projects": {"/home/ada/src/atlas": {"history": ["fix the tiles", "ship it"]}},
  "mcpServers": {"github": {"command": "gh-mcp", "args": []}}
})");

bool keeps_theirs(const json& doc) {
  if (!doc.is_object()) return false;
  for (const char* key : {"numStartups", "theme", "projects"})
    if (!doc.contains(key)) return false;
  const json* servers = json_member(doc, "mcpServers");
  return servers && servers->is_object() && servers->contains("github") &&
         doc["projects"] == kTheirs["projects"];
}

// A process started by the test with an argument vector; ended (by its pid)
// and waited for when the test is done with it.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    // Made before the fork: the test has threads, so the child may only exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGTERM);
      wait();
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit status (-1 when it did not exit normally).
  int wait() {
    if (!status_) {
      int st = 0;
      status_ = waitpid(pid_, &st, 0) == pid_ && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return *status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits for a file to appear (at most `limit`); whether it did.
bool wait_for_file(const std::string& path, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::optional<json> read_document(const std::string& path) {
  return parse_json(testing::read_file(path));
}

// Temporary files left beside a file.
std::vector<std::string> temporary_files(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& name : leftovers(path.substr(0, path.rfind('/')), ""))
    if (name.ends_with(".tmp")) out.push_back(name);
  return out;
}

struct Figures {
  int calls = 0;
  int wrote = 0;
  std::set<std::string> refusals;  // what the calls that wrote nothing said
  int64_t steps = 0;
  int64_t invalid_reads = 0;
  int64_t members_lost = 0;
};

class InPlaceRewrite : public WiringTest {
 protected:
  std::string state() { return home.at(".claude.json"); }
  std::string settings() { return home.at(".claude/settings.json"); }

  // 200 calls of each command against the other program rewriting both files
  // in place every `period` milliseconds, taking `gap` between truncating and
  // writing.
  Figures race(int period, int gap) {
    Figures f;
    std::string text = kTheirs.dump(2) + "\n";
    home.write(".claude.json", text);
    home.write(".claude/settings.json", text);
    std::string tag = std::to_string(period);
    std::string stop = home.at("stop-" + tag);
    std::vector<std::string> reports;
    std::vector<std::unique_ptr<Child>> writers;
    for (const std::string& path : {state(), settings()}) {
      reports.push_back(path + ".report-" + tag);
      writers.push_back(std::make_unique<Child>(std::vector<std::string>{
          IN_PLACE_WRITER, path, "repeat", std::to_string(period), std::to_string(gap), stop,
          reports.back()}));
      EXPECT_TRUE(writers.back()->started());
    }
    for (int i = 0; i < 200; i++) {
      f.calls += 2;
      for (const std::string& answer : {connect("claude-code"), set_recall(i % 2 == 0)}) {
        if (is_refusal(answer))
          f.refusals.insert(answer);
        else
          f.wrote++;
      }
    }
    home.write("stop-" + tag, "");
    for (size_t w = 0; w < writers.size(); w++) {
      EXPECT_EQ(writers[w]->wait(), 0);
      std::optional<json> report = read_document(reports[w]);
      EXPECT_TRUE(report) << reports[w];
      if (!report) continue;
      f.steps += (*report)["steps"].get<int64_t>();
      f.invalid_reads += (*report)["invalid_reads"].get<int64_t>();
      f.members_lost += (*report)["members_lost"].get<int64_t>();
    }
    return f;
  }
};

// The other program has emptied its file (or written half of it) and is
// about to write the rest when our call comes: the call leaves the file
// alone and says it is in use (not that it is broken), and once the other
// program is done everything is there; a later call adds our entry to it all.
TEST_F(InPlaceRewrite, ACallWhileTheFileIsBeingWrittenLeavesItAlone) {
  struct Case {
    const char* what;
    std::string path;
    const char* held;  // what the other program leaves in the file meanwhile
    std::function<std::string()> call;
    std::string refused;
    std::function<bool(const json&)> ours;
  } cases[] = {
      {"connect_mcp, emptied", state(), "empty", [&] { return connect("claude-code"); },
       connect_refused("Claude Code", ConfigRefusal::kInUse),
       [&](const json& doc) { return doc["mcpServers"].contains("vorn"); }},
      {"connect_mcp, half written", state(), "half", [&] { return connect("claude-code"); },
       connect_refused("Claude Code", ConfigRefusal::kInUse),
       [&](const json& doc) { return doc["mcpServers"].contains("vorn"); }},
      {"set_recall, emptied", settings(), "empty", [&] { return set_recall(true); },
       recall_refused(ConfigRefusal::kInUse),
       [&](const json& doc) { return doc.contains("hooks"); }},
      {"set_recall, half written", settings(), "half", [&] { return set_recall(true); },
       recall_refused(ConfigRefusal::kInUse),
       [&](const json& doc) { return doc.contains("hooks"); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string text = kTheirs.dump(2) + "\n";
    home.write(c.path.substr(home.path().size() + 1), text);
    std::string ready = home.at("truncated-" + std::to_string(n));
    std::string go = home.at("write-back-" + std::to_string(n++));
    Child writer({IN_PLACE_WRITER, c.path, "once", ready, go, c.held});
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(wait_for_file(ready, std::chrono::seconds(60))) << c.what;
    EXPECT_EQ(c.call(), c.refused) << c.what;
    home.write(go.substr(home.path().size() + 1), "");
    ASSERT_EQ(writer.wait(), 0) << c.what;
    EXPECT_EQ(testing::read_file(c.path), text) << c.what;
    EXPECT_EQ(temporary_files(c.path), std::vector<std::string>{}) << c.what;

    // Written back: the next call adds our entry and keeps everything.
    EXPECT_FALSE(is_refusal(c.call())) << c.what;
    std::optional<json> doc = read_document(c.path);
    ASSERT_TRUE(doc) << c.what;
    EXPECT_TRUE(keeps_theirs(*doc)) << c.what << ": " << doc->dump();
    EXPECT_TRUE(c.ours(*doc)) << c.what;
  }
}

// A blank file is one with nothing in it once it has stayed blank a while;
// one just emptied is left alone.
TEST_F(InPlaceRewrite, ABlankFileCountsAsEmptyOnlyOnceSettled) {
  for (const char* text : {"", " \n\t\n"}) {
    std::string path = home.write(".cursor/mcp.json", text);
    EXPECT_EQ(connect("cursor"), connect_refused("Cursor", ConfigRefusal::kInUse))
        << "just written: " << json(text).dump();
    EXPECT_EQ(testing::read_file(path), text);

    settle(path);
    EXPECT_EQ(connect("cursor"), quoted(path)) << "a minute old: " << json(text).dump();
    std::optional<json> doc = read_document(path);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["mcpServers"]["vorn"]["command"], tool_server);
  }
}

TEST_F(InPlaceRewrite, NothingOfTheOtherWriterIsEverLost) {
  struct Case {
    int period;
    int gap;
  } cases[] = {{5, 2}, {50, 10}};
  for (const Case& c : cases) {
    Figures f = race(c.period, c.gap);
    std::string tag = "every " + std::to_string(c.period) + " ms";
    EXPECT_EQ(f.members_lost, 0) << tag;
    // A call that gave up says why: the file was busy, not broken.
    const std::set<std::string> busy = {
        connect_refused("Claude Code", ConfigRefusal::kInUse),
        connect_refused("Claude Code", ConfigRefusal::kKeepsChanging),
        recall_refused(ConfigRefusal::kInUse), recall_refused(ConfigRefusal::kKeepsChanging)};
    for (const std::string& refusal : f.refusals)
      EXPECT_TRUE(busy.contains(refusal)) << tag << ": " << refusal;
    EXPECT_EQ(f.invalid_reads, 0) << tag;
    EXPECT_GT(f.steps, 0) << tag;
    // With the other program stopped, both files hold all of its members and
    // our entries can be added to them.
    EXPECT_EQ(connect("claude-code"), quoted(state())) << tag;
    EXPECT_EQ(set_recall(true), "true") << tag;
    for (const std::string& path : {state(), settings()}) {
      std::optional<json> doc = read_document(path);
      ASSERT_TRUE(doc) << tag << ": " << path;
      EXPECT_TRUE(keeps_theirs(*doc)) << tag << ": " << doc->dump();
    }
    RecordProperty("calls_" + std::to_string(c.period) + "ms", f.calls);
    RecordProperty("written_" + std::to_string(c.period) + "ms", f.wrote);
    RecordProperty("their_writes_" + std::to_string(c.period) + "ms", static_cast<int>(f.steps));
    std::printf("writer every %d ms (%d ms between truncating and writing): %d calls, %d wrote, "
                "%lld writes of theirs, %lld members lost, %lld reads that were not JSON\n",
                c.period, c.gap, f.calls, f.wrote, static_cast<long long>(f.steps),
                static_cast<long long>(f.members_lost), static_cast<long long>(f.invalid_reads));
  }
}

}  // namespace
}  // namespace vorn::commands
