// The pill and the quick grab in the running application, timed from the
// key press a person makes (sent through XTest) to what they see:
//   --expand N: Super+Shift+K to the picker's list painted and still, over
//     an index of --conversations conversations (500), N times (with
//     --reduced-motion the desktop asks for no animations, so the picker's
//     160 ms entrance is left out and the figure is the paint alone);
//   --grabs N: the second tap of right Super to the grab's notification
//     reaching the desktop's notification service (a fake one that notes the
//     time it arrived), N grabs, over the index FILE given with --index
//     (search_bench's 200,000-turn index) or the made one.
// Needs an X11 display and a session bus; run it under Xvfb (one line):
//   tests/support/under_xvfb [--wm=openbox]
//   build/bin/pill_bench build/bin/vorn [--expand 20] [--grabs 50] [--index FILE]
// vorn runs in a throw-away home (onboarded) and is ended with SIGTERM.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_util.h"
#include "bench/bench_args.h"
#include "bench/shell/x_window_role.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sleep_ms(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000))); }

using vorn::bench::pct;

pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

bool wait_for(const std::function<bool()>& done, double timeout_ms) {
  double end_at = now_ms() + timeout_ms;
  while (now_ms() < end_at) {
    if (done()) return true;
    sleep_ms(2);
  }
  return done();
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using vorn::bench::window_role;

// The pill's window once it is mapped.
Window wait_for_pill(Display* display, double timeout_ms) {
  double end_at = now_ms() + timeout_ms;
  while (now_ms() < end_at) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && window_role(display, event.xmap.window) == "pill") return event.xmap.window;
    }
    sleep_ms(2);
  }
  return 0;
}

void key(Display* d, KeySym sym, bool down) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down, CurrentTime);
  XSync(d, False);
}

// Presses the picker shortcut; the time the last key went down.
double press_shortcut(Display* d) {
  key(d, XK_Super_L, true);
  key(d, XK_Shift_L, true);
  double t = now_ms();
  key(d, XK_k, true);
  sleep_ms(20);
  key(d, XK_k, false);
  key(d, XK_Shift_L, false);
  key(d, XK_Super_L, false);
  return t;
}

// Two taps of right Super 200 ms apart; the time of the second press.
double double_tap(Display* d) {
  key(d, XK_Super_R, true);
  sleep_ms(30);
  key(d, XK_Super_R, false);
  sleep_ms(170);
  double t = now_ms();
  key(d, XK_Super_R, true);
  sleep_ms(30);
  key(d, XK_Super_R, false);
  return t;
}

// The screen's pixels in a rectangle, as bytes.
std::string pixels(Display* d, int x, int y, int w, int h) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap);
  if (!image) return {};
  std::string out(image->data, static_cast<size_t>(image->bytes_per_line) * h);
  XDestroyImage(image);
  return out;
}

// 500 browser conversations in the index of the current home, newest first.
void make_index(int conversations) {
  static const char* kSources[] = {"chatgpt", "claude-web", "gemini", "grok", "deepseek"};
  static const char* kTopics[] = {"Tuning the cache for the search page", "Why the invoice totals round wrong",
                                  "Planning the garden beds", "A migration for the orders table",
                                  "Reading list for the trip", "Fixing the flaky login test"};
  std::optional<vorn::Db> db = vorn::open_index();
  if (!db) return;
  vorn::WriteTxn txn(*db);
  int64_t newest = 1'760'000'000'000;
  for (int i = 0; i < conversations; ++i) {
    vorn::Session s;
    s.session_id = "bench-" + std::to_string(i);
    s.source = kSources[i % 5];
    s.title = std::string(kTopics[i % 6]) + " (" + std::to_string(i) + ")";
    s.project = s.source;
    s.ended_at = newest - i * 3'600'000LL;
    s.turns = 4;
    s.active_minutes = 5;
    vorn::put_session(*db, s);
    vorn::put_messages(*db, s.session_id,
                        {{"You", "Help with " + s.title}, {"Assistant", "Here is a first step."},
                         {"You", "And then?"}, {"Assistant", "Measure, then change one thing."}},
                        "bench:" + std::to_string(i));
  }
  txn.commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::printf("usage: pill_bench PATH/TO/vorn [--expand N] [--conversations 500] [--reduced-motion] [--grabs N] "
                "[--index FILE]\n");
    return argc < 2 ? 2 : 0;
  }
  std::string vorn = argv[1];
  int expand_runs = 0, grabs = 0, conversations = 500;
  std::string index;
  bool reduced_motion = false;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reduced-motion")) {
      reduced_motion = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (!std::strcmp(argv[i], "--expand")) expand_runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--grabs")) grabs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--conversations")) conversations = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--index")) index = argv[i + 1];
    ++i;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "pill_bench: no X11 display (run it under tests/support/under_xvfb)\n");
    return 1;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);

  vorn::testing::TempHome home;
  std::string data = home.at(".local/share/app.vorn.desktop");
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all);
  fs::create_directories(home.at("Downloads"));
  home.write(".local/share/app.vorn.desktop/onboarded", "");
  // GTK's switch for animations is what the pages see as prefers-reduced-motion.
  if (reduced_motion) home.write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n");
  if (!index.empty()) {
    std::printf("copying %s...\n", index.c_str());
    std::fflush(stdout);
    fs::copy_file(index, data + "/index.sqlite");
    fs::permissions(data + "/index.sqlite", fs::perms::owner_read | fs::perms::owner_write);
  } else {
    make_index(conversations);
  }

  std::string notes = home.at("notes.log");
  std::string daemon_out = home.at("daemon.out");
  pid_t daemon = spawn({"/usr/bin/python3", VORN_SHELL_TESTS_DIR "/helpers/fake_notification_daemon.py", notes}, daemon_out);
  wait_for([&] { return !lines_of(daemon_out).empty(); }, 10000);

  pid_t app = spawn({vorn}, home.at("vorn.log"));
  Window pill = wait_for_pill(d, 60000);
  if (!pill) {
    std::fprintf(stderr, "pill_bench: no pill within 60 s\n");
    end(app);
    end(daemon);
    return 1;
  }
  // The page loads and settles.
  sleep_ms(3000);

  if (expand_runs > 0) {
    // The list of the expanded picker (below its header), where it sits on a
    // 1280-wide screen without a window manager.
    const int x = 360, y = 24 + 110, w = 560, h = 380 - 120;
    std::vector<double> firsts, settled;
    for (int run = 0; run < expand_runs; ++run) {
      std::string before = pixels(d, x, y, w, h);
      double t0 = press_shortcut(d);
      std::vector<std::pair<double, std::string>> frames;
      while (now_ms() - t0 < 1500) frames.emplace_back(now_ms() - t0, pixels(d, x, y, w, h));
      const std::string& last = frames.back().second;
      double first = -1, still = -1;
      for (const auto& [t, image] : frames)
        if (first < 0 && image != before) first = t;
      for (size_t i = frames.size(); i-- > 0;) {
        if (frames[i].second != last) break;
        still = frames[i].first;
      }
      firsts.push_back(first);
      settled.push_back(still);
      std::printf("expand %d: first change %.0f ms, list painted and still %.0f ms (%zu frames)\n", run + 1, first,
                  still, frames.size());
      std::fflush(stdout);
      press_shortcut(d);
      sleep_ms(800);
    }
    std::printf("expand to list painted (%d conversations): p50 %.0f ms, p95 %.0f ms; first change p50 %.0f ms\n",
                conversations, pct(settled, 0.5), pct(settled, 0.95), pct(firsts, 0.5));
  }

  if (grabs > 0) {
    std::vector<double> latencies;
    std::string first_title;
    for (int i = 0; i < grabs; ++i) {
      size_t before = lines_of(notes).size();
      double t = double_tap(d);
      if (!wait_for([&] { return lines_of(notes).size() > before; }, 10000)) {
        std::printf("grab %d: no notification within 10 s\n", i + 1);
        continue;
      }
      std::vector<std::string> all = lines_of(notes);
      std::optional<vorn::json> line = vorn::parse_json(all[before]);
      double at = line ? vorn::json_number(*line, "at").value_or(0) * 1000 : 0;
      if (first_title.empty() && line) first_title = vorn::json_string(*line, "title").value_or("");
      latencies.push_back(at - t);
      sleep_ms(600);
    }
    std::printf("second tap to notification (\"%s\"), %zu grabs: p50 %.0f ms, p95 %.0f ms, max %.0f ms\n",
                first_title.c_str(), latencies.size(), pct(latencies, 0.5), pct(latencies, 0.95),
                latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()));
  }

  end(app);
  end(daemon);
  XCloseDisplay(d);
  return 0;
}
