// The indexing pass and recent work as a person drives them: `vorn-dev index`
// and `vorn-dev recent --json` on a fixture home.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "index/tests/agent_fixtures.h"

// Drives the built vorn-dev binary as a child process against a temporary fixture home and checks
// what it prints. The helper starts it without a shell, sends its standard output through a pipe,
// reads to the end and only then waits for the exit status. The test runs `index` twice to see the
// second pass store nothing. It then appends a turn to one transcript, expects only that
// conversation reported as changed, and finally compares the `recent --json` listing field by
// field and by key order.
extern char** environ;

namespace vorn {
namespace {

using fixtures::claude_assistant;
using fixtures::claude_file;
using fixtures::claude_user;
using fixtures::jl;

// Runs vorn-dev with the arguments (no shell) and gives its standard output.
std::string vorn_dev(const std::vector<std::string>& args, int* status) {
  std::string program = testing::bin_dir() + "/vorn-dev";
  // argv[0] is the program path. The arguments are copied so that data() gives the mutable char*
  // that posix_spawn takes, and the copies stay alive until the spawn returns.
  std::vector<char*> argv = {program.data()};
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // When no pipe can be made, the result is empty output and *status is left as the caller set it.
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // In the child, the pipe's write end becomes standard output and its read end is closed.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end before reading; while any writer stays open, read never
  // reports end of file and the loop below would hang.
  close(fds[1]);
  // All output is read before waitpid. A child that fills the pipe buffer would otherwise block on
  // its write while the parent blocks on the wait.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  // After a failed spawn no child exists to wait for, so -1 stands in as the status. The read
  // above still ended, because the only write end was already closed.
  if (rc != 0) {
    *status = -1;
    return out;
  }
  // waitpid stores the raw wait status, so it is 0 only for a normal exit with code 0; the test's
  // EXPECT_EQ(status, 0) relies on that.
  waitpid(pid, status, 0);
  return out;
}

TEST(VornDevIndex, StoresThenNothingThenTheAppendedTranscript) {
  // Without the binary's directory there is nothing to run, so the test is skipped rather than
  // failed.
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  std::string lines = jl({{"type", "ai-title"}, {"aiTitle", "Fix login"}}) +
                      jl(claude_user("why does login fail", "2026-01-01T10:00:00Z")) +
                      jl(claude_assistant("the token expired", "2026-01-01T10:00:05Z"));
  std::string path = claude_file(home, "c1", lines);
  // A second conversation makes the first pass report two stored and the second pass two
  // unchanged.
  claude_file(home, "c2",
              jl({{"type", "ai-title"}, {"aiTitle", "Other"}}) +
                  jl(claude_user("hello", "2026-01-01T09:00:00Z")));

  int status = 0;
  std::string out = vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("stored 2 (2 new, 0 changed)"), std::string::npos) << out;
  // The files are unchanged here, so this pass must store nothing.
  out = vorn_dev({"index"}, &status);
  EXPECT_NE(out.find("stored 0 (0 new, 0 changed), unchanged 2"), std::string::npos) << out;

  // Rewriting c1 with one more line makes it the only conversation the next pass sees as changed.
  claude_file(home, "c1", lines + jl(claude_user("and now?", "2026-01-01T10:05:00Z")));
  out = vorn_dev({"index"}, &status);
  EXPECT_NE(out.find("changed   claude-code c1"), std::string::npos) << out;
  EXPECT_NE(out.find("stored 1 (0 new, 1 changed)"), std::string::npos) << out;

  out = vorn_dev({"recent", "--json"}, &status);
  EXPECT_EQ(status, 0);
  std::optional<json> list = parse_json(out);
  // ASSERT stops the test before (*list)[0] can index a missing element.
  ASSERT_TRUE(list && list->is_array() && list->size() == 2) << out;
  // c1 comes first. endedAt is the appended turn's time in Unix ms, five minutes after c1's first
  // turn, which is where activeMinutes 5 comes from.
  EXPECT_EQ(json_dump((*list)[0]),
            R"({"activeMinutes":5,"branch":"main","endedAt":1767261900000,)"
            R"("lastPrompt":"","project":"/home/me/app","projectName":"app","sessionId":"c1",)"
            R"("source":"claude-code","title":"Fix login","turns":2})");
  // Key order as written (json sorts them on parsing, so look at the text).
  EXPECT_TRUE(out.starts_with(R"([{"sessionId":"c1","project":"/home/me/app","projectName")"))
      << out;
}

}  // namespace
}  // namespace vorn
