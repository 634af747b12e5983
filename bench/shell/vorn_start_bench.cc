// Starting the desktop application: the time from starting `vorn` to its pill
// window being mapped, and the resident memory of the idle application (the
// vorn process alone, and with the WebKit processes it started) after a wait.
// Needs an X11 display and a session bus: run it under Xvfb, for instance
//   tests/support/under_xvfb build/bin/vorn_start_bench build/bin/vorn [--runs 5] [--idle 60]
// Each run starts vorn in a throw-away home, onboarded, and ends it with SIGTERM.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/shell/x_window_role.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

using vorn::bench::window_role;

// Waits for a MapNotify of a top-level window whose role is "pill".
bool wait_for_pill(Display* display, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && window_role(display, event.xmap.window) == "pill") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A field of a /proc file in kB ("VmRSS:" of status, "Pss:" of smaps_rollup).
long proc_kb(pid_t pid, const char* file, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return 0;
}

std::vector<pid_t> children(pid_t pid) {
  std::vector<pid_t> out;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  while (list >> child) {
    out.push_back(child);
    for (pid_t grandchild : children(child)) out.push_back(grandchild);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: vorn_start_bench PATH/TO/vorn [--runs N] [--idle SECONDS]\n");
    return argc < 2 ? 2 : 0;
  }
  std::string vorn = argv[1];
  int runs = 5, idle = 60;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle") == 0) idle = std::atoi(argv[i + 1]);
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "vorn_start_bench: no X11 display (run it under tests/support/under_xvfb)\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    vorn::testing::TempHome home;
    // A person who finished onboarding: the pill shows at start (before, it
    // waits for onboarding to end).
    home.write(".local/share/app.vorn.desktop/onboarded", "");
    XSync(display, True);
    std::vector<char*> args = {vorn.data(), nullptr};
    pid_t pid = 0;
    auto start = Clock::now();
    if (posix_spawn(&pid, vorn.c_str(), nullptr, nullptr, args.data(), environ) != 0) {
      std::fprintf(stderr, "vorn_start_bench: cannot start %s\n", vorn.c_str());
      return 1;
    }
    bool mapped = wait_for_pill(display, start + std::chrono::seconds(60));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (mapped) times.push_back(ms);
    std::printf("run %d: pill mapped after %.0f ms%s\n", run + 1, ms, mapped ? "" : " (not mapped: gave up)");
    if (run == runs - 1 && idle > 0) {
      std::printf("idling %d s...\n", idle);
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(idle));
      long own = proc_kb(pid, "status", "VmRSS:");
      long own_pss = proc_kb(pid, "smaps_rollup", "Pss:");
      long all = own, all_pss = own_pss;
      std::vector<pid_t> helpers = children(pid);
      for (pid_t c : helpers) {
        all += proc_kb(c, "status", "VmRSS:");
        all_pss += proc_kb(c, "smaps_rollup", "Pss:");
      }
      // Resident sizes count shared libraries once per process; proportional
      // sizes split them, so their sum is what the processes cost together.
      std::printf("after %d s idle: vorn resident %.1f MiB (proportional %.1f MiB); with its %zu WebKit "
                  "processes resident %.1f MiB (proportional %.1f MiB)\n",
                  idle, own / 1024.0, own_pss / 1024.0, helpers.size(), all / 1024.0, all_pss / 1024.0);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf("run %d: ended with status %d\n", run + 1, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fflush(stdout);
  }
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    std::printf("start to pill mapped: median %.0f ms, best %.0f ms, worst %.0f ms over %zu runs\n",
                times[times.size() / 2], times.front(), times.back(), times.size());
  }
  XCloseDisplay(display);
  return 0;
}
