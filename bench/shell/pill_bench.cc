// The pill and the quick grab in the running application, timed from the
// key press a person makes (sent through XTest) to what they see:
//   --expand N: Super+Shift+K to the picker's list painted and still, over
//     an index of --conversations conversations (500), N times (with
//     --reduced-motion the desktop asks for no animations, so the picker's
//     160 ms entrance is left out and the figure is the paint alone), and how
//     long the list's place showed black (the grown window with nothing of
//     the page drawn in it yet: the first opening of a session is the one);
//   --focus N: Super+Shift+K, after a click in home and with another
//     program's window holding the keyboard focus (the xkeys helper's), to
//     the picker holding it, N times;
//   --collapse N: Esc on the expanded picker to the screen where it had been
//     (home's window under it) drawn again and still, N times;
//   --grabs N: the second tap of right Super to the grab's notification
//     reaching the desktop's notification service (a fake one that notes the
//     time it arrived), N grabs, over the index FILE given with --index
//     (search_bench's 200,000-turn index) or the made one.
// Needs an X11 display and a session bus; run it under Xvfb (one line):
//   tests/support/under_xvfb [--wm=openbox]
//   build/bin/pill_bench build/bin/vorn [--expand 20] [--focus 40] [--collapse 20] [--grabs 50] [--index FILE]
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
#include "bench/shell/bench_spawn.h"
#include "bench/shell/x_window_role.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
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
  return vorn::bench::spawn_to(argv, out_file);
}

// A program with its input on a pipe of ours (the write end in *input).
pid_t spawn_fed(const std::vector<std::string>& argv, const std::string& out_file, int* input) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = vorn::bench::spawn_to(argv, out_file, fds[0], fds[1]);
  close(fds[0]);
  *input = fds[1];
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

// A viewable window with this role under `w` (a window manager's frames in
// between), 0 when there is none.
Window find_role(Display* display, Window w, const std::string& role, int depth = 0) {
  if (depth > 0 && window_role(display, w) == role) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable) return w;
  }
  if (depth > 3) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(display, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_role(display, children[i], role, depth + 1);
  if (children) XFree(children);
  return found;
}

// The pill's window once it is mapped (on bare X its map is seen on the
// root; under a window manager it is mapped inside a frame, and looked for).
Window wait_for_pill(Display* display, double timeout_ms) {
  double end_at = now_ms() + timeout_ms;
  double next_look = 0;
  while (now_ms() < end_at) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && window_role(display, event.xmap.window) == "pill") return event.xmap.window;
    }
    if (now_ms() >= next_look) {
      if (Window pill = find_role(display, DefaultRootWindow(display), "pill")) return pill;
      next_look = now_ms() + 100;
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

// The top-level window holding the keyboard focus (the one with WM_CLASS
// above a focused child), 0 when none does.
Window focused_top_level(Display* d) {
  Window w = 0;
  int revert = 0;
  XGetInputFocus(d, &w, &revert);
  Atom wm_class = XInternAtom(d, "WM_CLASS", False);
  Window root = DefaultRootWindow(d);
  while (w != None && w != PointerRoot && w != root) {
    int count = 0;
    Atom* atoms = XListProperties(d, w, &count);
    bool has_class = atoms && std::find(atoms, atoms + count, wm_class) != atoms + count;
    if (atoms) XFree(atoms);
    if (has_class) return w;
    Window parent = 0, root_of = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root_of, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    w = parent;
  }
  return 0;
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
// The share of an area's pixels (as pixels() gives them, 32 bits each) that
// are black.
double black_share(const std::string& image) {
  size_t n = image.size() / 4;
  if (n == 0) return 0;
  size_t black = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(image.data() + 4 * i);
    black += p[0] < 16 && p[1] < 16 && p[2] < 16;
  }
  return static_cast<double>(black) / static_cast<double>(n);
}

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
    std::printf("usage: pill_bench PATH/TO/vorn [--expand N] [--focus N] [--collapse N] [--conversations 500] [--reduced-motion] "
                "[--grabs N] "
                "[--index FILE]\n");
    return argc < 2 ? 2 : 0;
  }
  std::string vorn = argv[1];
  int expand_runs = 0, focus_runs = 0, collapse_runs = 0, grabs = 0, conversations = 500;
  std::string index;
  bool reduced_motion = false;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reduced-motion")) {
      reduced_motion = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (!std::strcmp(argv[i], "--expand")) expand_runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--focus")) focus_runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--collapse")) collapse_runs = std::atoi(argv[i + 1]);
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
  // A window gone while it is looked at is no error here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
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
    std::vector<double> firsts, settled, blacks;
    for (int run = 0; run < expand_runs; ++run) {
      std::string before = pixels(d, x, y, w, h);
      double t0 = press_shortcut(d);
      std::vector<std::pair<double, std::string>> frames;
      while (now_ms() - t0 < 1500) frames.emplace_back(now_ms() - t0, pixels(d, x, y, w, h));
      const std::string& last = frames.back().second;
      double first = -1, still = -1, black = 0;
      for (const auto& [t, image] : frames) {
        if (first < 0 && image != before) first = t;
        if (black_share(image) > 0.5) black = t;
      }
      for (size_t i = frames.size(); i-- > 0;) {
        if (frames[i].second != last) break;
        still = frames[i].first;
      }
      firsts.push_back(first);
      settled.push_back(still);
      blacks.push_back(black);
      std::printf("expand %d: first change %.0f ms, list painted and still %.0f ms, black until %.0f ms (%zu frames)\n",
                  run + 1, first, still, black, frames.size());
      std::fflush(stdout);
      press_shortcut(d);
      sleep_ms(800);
    }
    std::printf("expand to list painted (%d conversations): p50 %.0f ms, p95 %.0f ms; first change p50 %.0f ms; "
                "black until: first opening %.0f ms, p50 %.0f ms\n",
                conversations, pct(settled, 0.5), pct(settled, 0.95), pct(firsts, 0.5), blacks.front(), pct(blacks, 0.5));
  }

  if (focus_runs > 0) {
    // A click in home first (the toolkit notes its time, the one it would
    // stamp a later focus request with), then another program in front,
    // holding the focus, as when a person calls the picker over their work;
    // it takes the focus back between runs.
    if (Window home_window = find_role(d, DefaultRootWindow(d), "home")) {
      XWindowAttributes a{};
      XGetWindowAttributes(d, home_window, &a);
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(d, home_window, DefaultRootWindow(d), a.width / 2, a.height - 60, &x, &y, &child);
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
      sleep_ms(300);
    }
    int front_input = -1;
    std::string front_out = home.at("front.out");
    pid_t front = spawn_fed({VORN_XKEYS, "window", "the application in front"}, front_out, &front_input);
    wait_for([&] { return !lines_of(front_out).empty(); }, 30000);
    Window front_window = lines_of(front_out).empty() ? 0 : std::strtoul(lines_of(front_out)[0].c_str(), nullptr, 0);
    std::vector<double> latencies;
    int missed = 0;
    for (int run = 0; run < focus_runs && front_window; ++run) {
      if (write(front_input, "focus\n", 6) != 6) break;
      if (!wait_for([&] { return focused_top_level(d) == front_window; }, 5000)) {
        std::printf("focus %d: the program in front did not get the focus back\n", run + 1);
        break;
      }
      sleep_ms(300);
      double t0 = press_shortcut(d);
      double t1 = -1;
      // Polled without a pause: the figure is a few milliseconds.
      while (now_ms() - t0 < 5000) {
        if (focused_top_level(d) == pill) {
          t1 = now_ms();
          break;
        }
      }
      if (t1 < 0) {
        ++missed;
        std::printf("focus %d: the picker did not get the focus within 5 s\n", run + 1);
      } else {
        latencies.push_back(t1 - t0);
        std::printf("focus %d: %.1f ms\n", run + 1, t1 - t0);
      }
      std::fflush(stdout);
      key(d, XK_Escape, true);
      key(d, XK_Escape, false);
      sleep_ms(600);
    }
    std::printf("shortcut to the picker holding the focus, %zu runs (%d without): p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                latencies.size(), missed, pct(latencies, 0.5), pct(latencies, 0.95),
                latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()));
    if (front_input >= 0) close(front_input);
    end(front);
  }

  if (collapse_runs > 0) {
    std::vector<double> redrawn;
    for (int run = 0; run < collapse_runs; ++run) {
      press_shortcut(d);
      if (!wait_for([&] { return focused_top_level(d) == pill; }, 5000)) {
        std::printf("collapse %d: the picker did not open\n", run + 1);
        break;
      }
      sleep_ms(1000);
      // Where the expanded picker is on the screen; the strip of the
      // collapsed dot at its top is left out.
      XWindowAttributes a{};
      XGetWindowAttributes(d, pill, &a);
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(d, pill, DefaultRootWindow(d), 0, 0, &x, &y, &child);
      const int top = 40, h = a.height - top;
      key(d, XK_Escape, true);
      double t0 = now_ms();
      key(d, XK_Escape, false);
      std::vector<std::pair<double, std::string>> frames;
      while (now_ms() - t0 < 4000) {
        frames.emplace_back(now_ms() - t0, pixels(d, x, y + top, a.width, h));
        sleep_ms(5);
      }
      const std::string& last = frames.back().second;
      double still = 0;
      for (size_t i = frames.size(); i-- > 0;) {
        if (frames[i].second != last) break;
        still = frames[i].first;
      }
      // How long the place showed one colour only (blank) on the way.
      double blank_ms = 0;
      char blank_colour[8] = "-";
      for (size_t i = 1; i < frames.size(); ++i) {
        const std::string& image = frames[i - 1].second;
        bool one = false;
        if (image.size() >= 4) {
          one = true;
          for (size_t b = 4; b + 4 <= image.size() && one; b += 4) one = image.compare(b, 4, image, 0, 4) == 0;
        }
        if (one) {
          blank_ms += frames[i].first - frames[i - 1].first;
          std::snprintf(blank_colour, sizeof blank_colour, "#%02x%02x%02x", static_cast<unsigned char>(image[2]),
                        static_cast<unsigned char>(image[1]), static_cast<unsigned char>(image[0]));
        }
      }
      redrawn.push_back(still);
      std::printf("collapse %d: %dx%d+%d+%d drawn again and still after %.0f ms; one colour (%s) for %.0f ms\n",
                  run + 1, a.width, h, x, y + top, still, blank_colour, blank_ms);
      std::fflush(stdout);
      sleep_ms(500);
    }
    std::printf("Esc to the picker's place drawn again, %zu runs: p50 %.0f ms, p95 %.0f ms\n", redrawn.size(),
                pct(redrawn, 0.5), pct(redrawn, 0.95));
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
