// Notifications reach the desktop's notification service (a fake one on the
// private session bus) as plain text.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_util.h"
#include "platform/notifications/libnotify_notifier.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace vorn::platform {
namespace {

// The fake service, started for one test and ended by its process id.
class FakeNotificationService {
 public:
  explicit FakeNotificationService(const std::string& log) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(VORN_SHELL_TESTS_DIR) + "/helpers/fake_notification_daemon.py";
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), script.data(),
                               const_cast<char*>(log.c_str()), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The whole line; the pipe stays open while the service runs, so it
    // never writes into a closed one.
    std::string line;
    char c = 0;
    while (pid_ > 0 && line.size() < 16 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ready_ = line == "ready";
    out_ = out[0];
  }
  ~FakeNotificationService() {
    if (out_ >= 0) close(out_);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool ready_ = false;
};

std::vector<json> read_log(const std::string& path) {
  std::vector<json> lines;
  std::string text = vorn::testing::read_file(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    if (auto v = parse_json(text.substr(start, end - start))) lines.push_back(*v);
    start = end + 1;
  }
  return lines;
}

TEST(LibnotifyNotifier, PostsTitleAndBodyAsPlainText) {
  if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  vorn::testing::TempHome home;
  std::string log = home.at("notifications.jsonl");
  FakeNotificationService service(log);
  ASSERT_TRUE(service.ready());
  {
    LibnotifyNotifier notifier("Vorn");
    notifier.notify("Picked up a ChatGPT chat", "Tom & <b>Jerry</b>");
    notifier.notify("Claude Code hit its limit", "Fix the build is ready to carry on somewhere else.");
    // The notifier sends what it was given before it goes.
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_log(log).size() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<json> posted = read_log(log);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["app"], "Vorn");
  EXPECT_EQ(posted[0]["title"], "Picked up a ChatGPT chat");
  // The service reads markup in bodies, so the text is escaped to stay text.
  EXPECT_EQ(posted[0]["body"], "Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;");
  EXPECT_EQ(posted[1]["title"], "Claude Code hit its limit");
  EXPECT_EQ(posted[1]["body"], "Fix the build is ready to carry on somewhere else.");
}

TEST(LibnotifyNotifier, WithoutAServiceNothingFailsOrWaits) {
  vorn::testing::TempHome home;
  auto before = std::chrono::steady_clock::now();
  {
    LibnotifyNotifier notifier("Vorn");
    notifier.notify("title", "body");
  }
  // Whatever the bus says, the caller was never held up for long.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
}

}  // namespace
}  // namespace vorn::platform
