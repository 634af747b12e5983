// Claude Code rewrites ~/.claude.json and its settings file at any moment.
// Here a second process does that non-stop (read, add its members, replace
// the file) while connect_mcp and set_recall run a thousand times each. No
// step may leave a file that is not JSON, no write of ours may bring back a
// file older than the one there when the call began, and a call that gives
// up says the file is busy, never that it is broken.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/json/json_util.h"
#include "commands/wiring/recall_hook.h"
#include "commands/wiring/tests/wiring_fixture.h"

namespace vorn::commands {
namespace {

struct Progress {
  std::atomic<int64_t> completed{0};  // the other process's last step that is on disk
  std::atomic<bool> stop{false};
  std::atomic<int64_t> unreadable{0};  // times it found a file that was not JSON
};

std::optional<json> read_document(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

// The other program: each step adds a member to both files and records the
// step in them, replacing each file as a careful writer does. When stopped it
// leaves what it wrote last beside each file, as "<file>.last".
[[noreturn]] void other_writer(Progress* progress, const std::vector<std::string>& paths) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
  std::vector<json> last(paths.size());
  for (int64_t step = 1; !progress->stop.load(); step++) {
    for (size_t p = 0; p < paths.size(); p++) {
      const std::string& path = paths[p];
      std::optional<json> doc = read_document(path);
      if (!doc || !doc->is_object()) {
        progress->unreadable++;
        doc = json::object();
      }
      (*doc)["other"]["step"] = step;
      (*doc)["other"]["k" + std::to_string(step)] = step;
      std::string temp = path + ".other-writer";
      std::ofstream(temp, std::ios::binary | std::ios::trunc) << doc->dump();
      std::rename(temp.c_str(), path.c_str());
      last[p] = std::move(*doc);
    }
    progress->completed.store(step);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  for (size_t p = 0; p < paths.size(); p++)
    std::ofstream(paths[p] + ".last", std::ios::binary) << last[p].dump();
  _exit(0);
}

int64_t other_step(const std::optional<json>& doc) {
  if (!doc) return -1;
  const json* other = json_member(*doc, "other");
  std::optional<int64_t> step = other ? json_int(*other, "step") : std::nullopt;
  return step.value_or(0);
}

int own_entries(const json& settings) {
  int n = 0;
  const json* hooks = json_member(settings, "hooks");
  const json* groups = hooks ? json_member(*hooks, "UserPromptSubmit") : nullptr;
  if (groups && groups->is_array())
    for (const json& group : *groups)
      if (const json* entries = json_member(group, "hooks"); entries && entries->is_array())
        for (const json& hook : *entries) n += is_recall_hook(hook);
  return n;
}

// Puts the test's home on /dev/shm when there is one: the race is the same
// there, and the thousands of flushes to disk (a dozen milliseconds each on
// an ordinary disk) would only make the test slow.
class MemoryTmpdir {
 public:
  MemoryTmpdir() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  }
  ~MemoryTmpdir() {
    if (old_)
      setenv("TMPDIR", old_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

class ConcurrentWriter : private MemoryTmpdir, public WiringTest {};

TEST_F(ConcurrentWriter, EveryStepLeavesJsonAndNoOlderFileComesBack) {
  std::string state = home.write(".claude.json", R"({"projects":{"/home/ada/src":{"history":[]}}})");
  std::string settings = home.write(".claude/settings.json", R"({"theme":"dark"})");

  void* shared = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  Progress* progress = new (shared) Progress;
  // Forked before the router starts its threads: the child is a plain copy of this one.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) other_writer(progress, {state, settings});
  // Stops the other writer however the test ends; its exit status, once stopped.
  auto stop_other = [&, stopped = std::optional<int>()]() mutable {
    if (!stopped) {
      progress->stop.store(true);
      int status = -1;
      if (waitpid(pid, &status, 0) != pid) status = -1;
      stopped = status;
    }
    return *stopped;
  };
  struct Guard {
    std::function<int()> stop;
    void* shared;
    ~Guard() {
      stop();
      munmap(shared, sizeof(Progress));
    }
  } guard{stop_other, shared};

  int answered_null = 0, answered_false = 0;
  for (int i = 0; i < 1000; i++) {
    int64_t before = other_step(read_document(state));
    std::string answer = connect("claude-code");
    if (is_refusal(answer)) {
      answered_null++;
      EXPECT_TRUE(answer == connect_refused("Claude Code", ConfigRefusal::kKeepsChanging) ||
                  answer == connect_refused("Claude Code", ConfigRefusal::kInUse))
          << "step " << i << ": " << answer;
    }
    std::optional<json> now = read_document(state);
    ASSERT_TRUE(now && now->is_object()) << "step " << i;
    ASSERT_GE(other_step(now), before) << "step " << i << ": an older state came back";

    before = other_step(read_document(settings));
    answer = set_recall(i % 3 != 2);
    if (is_refusal(answer)) {
      answered_false++;
      EXPECT_TRUE(answer == recall_refused(ConfigRefusal::kKeepsChanging) ||
                  answer == recall_refused(ConfigRefusal::kInUse))
          << "step " << i << ": " << answer;
    }
    now = read_document(settings);
    ASSERT_TRUE(now && now->is_object()) << "step " << i;
    ASSERT_GE(other_step(now), before) << "step " << i << ": an older settings file came back";
    ASSERT_LE(own_entries(*now), 1) << "step " << i;
  }

  int status = guard.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int64_t last = progress->completed.load();
  EXPECT_EQ(progress->unreadable.load(), 0);
  EXPECT_GT(last, 0);

  // We write last: every member of what the other wrote last is there, and so is our entry.
  EXPECT_EQ(connect("claude-code"), quoted(state));
  EXPECT_EQ(set_recall(true), "true");
  int64_t lost = 0;
  for (const std::string& path : {state, settings}) {
    std::optional<json> doc = read_document(path);
    std::optional<json> theirs = read_document(path + ".last");
    ASSERT_TRUE(doc && theirs);
    EXPECT_EQ(other_step(doc), last) << path;
    EXPECT_EQ((*doc)["other"], (*theirs)["other"]) << path;
    // Steps of theirs that a write of ours overtook in the instant between
    // our last look and the rename (no lock can be had on another
    // program's file): counted, not asserted.
    for (int64_t k = 1; k <= last; k++) lost += !(*doc)["other"].contains("k" + std::to_string(k));
  }
  std::optional<json> doc = read_document(state);
  EXPECT_EQ((*doc)["mcpServers"]["vorn"]["command"], tool_server);
  EXPECT_EQ((*doc)["projects"], json::parse(R"({"/home/ada/src":{"history":[]}})"));
  doc = read_document(settings);
  EXPECT_EQ(own_entries(*doc), 1);
  EXPECT_EQ((*doc)["theme"], "dark");

  // Giving up under a writer that never pauses is allowed; it should be rare.
  RecordProperty("connect_answered_null", answered_null);
  RecordProperty("set_recall_answered_false", answered_false);
  RecordProperty("other_steps_overtaken", static_cast<int>(lost));
  std::printf("other writer: %lld steps; ours: %d null, %d false; overtaken: %lld\n",
              static_cast<long long>(last), answered_null, answered_false, static_cast<long long>(lost));
  EXPECT_LT(answered_null + answered_false, 200);
}

}  // namespace
}  // namespace vorn::commands
