/*
 * Checks that application_name turns an executable path into a display name, and that
 * list_processes reads a /proc-style folder into pids and names sorted by pid. The fake tree is
 * built under a temporary home, so the reading rules are tested without real processes. A last
 * test calls list_processes with no argument and looks for the test's own pid.
 */
#include "platform/system/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_home.h"

namespace vorn::platform {
namespace {

TEST(ApplicationName, KnownBrowsersAndOthers) {
  struct Case {
    const char* executable;
    const char* name;
  } cases[] = {
      {"/opt/google/chrome/chrome", "Google Chrome"},
      {"/usr/lib/chromium/chromium", "Chromium"},
      {"/opt/brave.com/brave/brave", "Brave Browser"},
      {"/opt/microsoft/msedge/msedge", "Microsoft Edge"},
      {"/opt/vivaldi/vivaldi-bin", "Vivaldi"},
      {"/usr/bin/firefox", "firefox"},
      {"chromium", "Chromium"},
      {"/usr/lib/chromium/chromium-helper", "chromium-helper"},  // whole file names only
      {"", ""},
  };
  // Known browsers get their product name and others keep their file name ("firefox"). A bare name
  // matches like a full path, and the empty path gives an empty name.
  for (const Case& c : cases) EXPECT_EQ(application_name(c.executable), c.name) << c.executable;
}

// A made-up /proc: the executable comes from "exe", else "cmdline", else
// "comm"; folders that are not process ids are not processes.
TEST(ListProcesses, ReadsAFakeProcTreeInIdOrder) {
  testing::TempHome home;
  namespace fs = std::filesystem;
  std::string root = home.at("proc");
  fs::create_directories(root + "/300");
  fs::create_symlink("/usr/lib/chromium/chromium (deleted)", root + "/300/exe");
  // The explicit length keeps the NUL separators of cmdline, where a plain C-string constructor
  // would stop. The expected name shows that only the first argument counts.
  home.write("proc/20/cmdline", std::string("/opt/google/chrome/chrome\0--type=renderer\0", 43));
  home.write("proc/1000/comm", "kworker\n");
  home.write("proc/self/cmdline", std::string("/bin/other\0", 11));
  home.write("proc/12ab/cmdline", std::string("/bin/other\0", 11));
  fs::create_directories(root + "/55");  // a process that went away: nothing to read

  std::vector<RunningProcess> got = list_processes(root);
  ASSERT_EQ(got.size(), 3u);
  // The order is numeric (20, 300, 1000), where string order would put 1000 first. Pid 300's link
  // target loses its " (deleted)" ending and 1000's comm loses its newline, while self, 12ab and
  // the empty 55 are left out.
  EXPECT_EQ(got[0].pid, 20);
  EXPECT_EQ(got[0].name, "Google Chrome");
  EXPECT_EQ(got[1].pid, 300);
  EXPECT_EQ(got[1].name, "Chromium");
  EXPECT_EQ(got[2].pid, 1000);
  EXPECT_EQ(got[2].name, "kworker");
}

TEST(ListProcesses, FindsThisProcess) {
  std::vector<RunningProcess> got = list_processes();
  bool found = false;
  for (const RunningProcess& p : got) found = found || p.pid == getpid();
  EXPECT_TRUE(found);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                             [](const RunningProcess& a, const RunningProcess& b) { return a.pid < b.pid; }));
}

}  // namespace
}  // namespace vorn::platform
