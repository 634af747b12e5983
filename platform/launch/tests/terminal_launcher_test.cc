// Opening a script in the desktop's terminal, with stand-in terminals on a
// PATH of the test's own: each notes that it was started, and the ones that
// work run the script as a terminal would. A terminal is passed over only
// when it cannot be started at all; a script that fails at once in the first
// one is never run again in the next.
#include "platform/launch/terminal_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/temp_home.h"

namespace vorn::platform {
namespace {

// PATH set to one folder for the test's lifetime.
class OwnPath {
 public:
  explicit OwnPath(const std::string& dir) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    setenv("PATH", dir.c_str(), 1);
  }
  ~OwnPath() {
    if (old_) {
      setenv("PATH", old_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> old_;
};

struct Terminals {
  testing::TempHome home;
  std::string bin = home.at("bin");
  std::string log = home.at("started.log");
  std::string script;

  Terminals() {
    // The relay's script stand-in: notes its run and fails at once, as an
    // agent that cannot start does.
    script = home.write("relay/1.command", "#!/bin/sh\necho \"script ran\" >>'" + log + "'\nexit 3\n");
    chmod(script.c_str(), 0755);
  }

  // A terminal that notes its start, then runs the script given after its
  // option (`-e` or `--`) and ends with the script's status.
  void add(const std::string& name, mode_t mode = 0755, const std::string& interpreter = "/bin/sh") {
    std::string path = home.write("bin/" + name, "#!" + interpreter + "\necho \"" + name + " started\" >>'" + log +
                                                     "'\nshift\n\"$@\"\n");
    chmod(path.c_str(), mode);
  }
  // A terminal that cannot open its window: notes its start, ends with 1.
  void add_broken(const std::string& name) {
    std::string path = home.write("bin/" + name, "#!/bin/sh\necho \"" + name + " started\" >>'" + log + "'\nexit 1\n");
    chmod(path.c_str(), 0755);
  }

  std::string started() const { return testing::read_file(log); }
  // Waits for the log to hold `text` (the terminal runs on after opening).
  bool waits_for(const std::string& text) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (started().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST(TerminalLauncher, AScriptThatFailsAtOnceRunsOnceInTheFirstTerminal) {
  Terminals t;
  t.add("x-terminal-emulator");
  t.add("gnome-terminal");
  OwnPath path(t.bin);
  DesktopTerminalLauncher launcher;
  EXPECT_TRUE(launcher.open_script(t.script)) << "the terminal started: the script is the person's to watch";
  ASSERT_TRUE(t.waits_for("script ran"));
  EXPECT_EQ(t.started(), "x-terminal-emulator started\nscript ran\n") << "no second terminal, no second run";
}

TEST(TerminalLauncher, ATerminalThatEndsBadlyIsNotFollowedByTheNext) {
  Terminals t;
  t.add_broken("x-terminal-emulator");
  t.add("gnome-terminal");
  OwnPath path(t.bin);
  DesktopTerminalLauncher launcher;
  EXPECT_TRUE(launcher.open_script(t.script));
  ASSERT_TRUE(t.waits_for("x-terminal-emulator started"));
  EXPECT_EQ(t.started(), "x-terminal-emulator started\n");
}

TEST(TerminalLauncher, TerminalsThatCannotStartArePassedOver) {
  Terminals t;
  t.add("x-terminal-emulator", 0644);                          // not executable
  t.add("gnome-terminal", 0755, "/nonexistent/interpreter");   // cannot be executed
  t.add("konsole");
  t.add("xterm");
  OwnPath path(t.bin);
  DesktopTerminalLauncher launcher;
  EXPECT_TRUE(launcher.open_script(t.script));
  ASSERT_TRUE(t.waits_for("script ran"));
  EXPECT_EQ(t.started(), "konsole started\nscript ran\n");
}

TEST(TerminalLauncher, NoTerminalAtAll) {
  Terminals t;
  t.add("gnome-terminal", 0755, "/nonexistent/interpreter");
  OwnPath path(t.bin);
  DesktopTerminalLauncher launcher;
  EXPECT_FALSE(launcher.open_script(t.script));
  EXPECT_EQ(t.started(), "");
}

}  // namespace
}  // namespace vorn::platform
