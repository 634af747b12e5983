// The desktop application at rest, side by side with a blank WebKitGTK window
// (blank_webkit_window: one GTK window, one web view on about:blank, the same
// toolkit and web engine). Runs alternate between the two, each program in a
// fresh throw-away home; each row gives both programs' median and 95th
// percentile and the ratio of the medians:
//   start -> first window mapped     (vorn: whichever window maps first)
//   start -> first page painted      (vorn: the home window of a person who
//                                     finished onboarding; painted = the web
//                                     view drew over what the toolkit paints
//                                     into an empty window, read off the
//                                     display)
//   idle CPU of the whole tree        (the program and every process it
//                                     started, over --idle seconds, in % of
//                                     one core)
//   idle PSS of the whole tree        (after those seconds)
//   idle USS of the whole tree        (private pages only: unlike PSS it does
//                                     not move with what other programs on
//                                     the machine map)
// vorn is measured at rest as a person leaves it: home closed after its page
// painted, only the collapsed pill showing (--keep-home leaves home open).
// The blank window stays as it is. The load average is printed with every run:
// figures taken under load are not figures of the program.
// Needs an X11 display and a session bus; run it under Xvfb with a private
// bus and a home of its own, for instance
//   tests/support/under_xvfb --private-network build/bin/rest_bench build/bin/vorn
//       [--runs 5] [--idle 60] [--settle 5] [--reduced-motion] [--keep-home] [--threads]
//       [--someone-there]
// --reduced-motion asks both programs' toolkit for no animations (what the
// pages see as prefers-reduced-motion); --threads lists the threads that spent
// the idle time, busiest first. Without --someone-there nobody touches the
// display during the runs (after a minute vorn draws its dot less often: it
// counts as nobody at the computer); with it the pointer is nudged a pixel
// every 5 s in an empty corner of the screen, as a person's hand would.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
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
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/shell/bench_spawn.h"
#include "bench/shell/x_window_role.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vorn::bench::pct;
using vorn::bench::window_role;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// --- The process tree, read from /proc -------------------------------------

struct ProcInfo {
  pid_t ppid = 0;
  long long ticks = 0;  // user + system CPU time, in clock ticks
  std::string comm;
};

std::optional<ProcInfo> read_proc(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcInfo info;
  info.comm = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field) fields.push_back(field);
  // Fields from the state on: state(3) ppid(4) ... utime(14) stime(15).
  if (fields.size() < 13) return std::nullopt;
  info.ppid = std::atoi(fields[1].c_str());
  info.ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
  return info;
}

// The process and all its descendants, with what /proc says of each.
std::map<pid_t, ProcInfo> tree_of(pid_t root) {
  std::map<pid_t, ProcInfo> all;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      if (std::optional<ProcInfo> info = read_proc(pid)) all.emplace(pid, *info);
    }
    closedir(dir);
  }
  std::map<pid_t, ProcInfo> tree;
  if (!all.contains(root)) return tree;
  tree.emplace(root, all[root]);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, info] : all) {
      if (!tree.contains(pid) && tree.contains(info.ppid)) {
        tree.emplace(pid, info);
        grew = true;
      }
    }
  }
  return tree;
}

// CPU ticks of each thread of the tree, named "process/thread".
std::map<std::string, long long> thread_ticks(const std::map<pid_t, ProcInfo>& tree) {
  std::map<std::string, long long> ticks;
  for (const auto& [pid, info] : tree) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + entry->d_name + "/stat");
      std::string stat;
      if (!std::getline(in, stat)) continue;
      size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::vector<std::string> fields;
      for (std::string field; rest >> field;) fields.push_back(field);
      if (fields.size() < 13) continue;
      std::string name = info.comm + "/" + stat.substr(open + 1, close - open - 1) + " " + entry->d_name;
      ticks[name] = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
    }
    closedir(dir);
  }
  return ticks;
}

// Proportional and private memory of a process, in KiB. PSS divides every
// shared page among the processes mapping it, so it moves with whatever else
// on the machine maps the same libraries; USS (the pages only this process
// maps) does not.
struct Memory {
  long pss_kb = 0;
  long uss_kb = 0;
};

Memory memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory memory;
  std::string line;
  auto value = [&](const char* key) {
    return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  };
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) memory.pss_kb = value("Pss:");
    if (line.rfind("Private_Clean:", 0) == 0) memory.uss_kb += value("Private_Clean:");
    if (line.rfind("Private_Dirty:", 0) == 0) memory.uss_kb += value("Private_Dirty:");
  }
  return memory;
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// --- The display ------------------------------------------------------------

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Top-level windows that mapped since the watch began, by role.
class MapWatch {
 public:
  explicit MapWatch(Display* display) : display_(display) {}

  void reset() {
    XSync(display_, True);
    mapped_.clear();
    unmapped_.clear();
    first_.reset();
  }

  void pump() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify) {
        std::string role = window_role(display_, event.xmap.window);
        if (role.empty()) continue;
        Seen seen{event.xmap.window, Clock::now(), role};
        mapped_.emplace(role, seen);
        if (!first_) first_ = seen;
      } else if (event.type == UnmapNotify) {
        unmapped_.insert(event.xunmap.window);
      }
    }
  }

  struct Seen {
    Window window = 0;
    Clock::time_point at;
    std::string role;
  };

  std::optional<Seen> first(Clock::time_point deadline) {
    while (!first_ && Clock::now() < deadline) {
      pump();
      if (!first_) sleep_ms(1);
    }
    return first_;
  }

  std::optional<Seen> mapped(const std::string& role, Clock::time_point deadline) {
    for (;;) {
      pump();
      if (auto it = mapped_.find(role); it != mapped_.end()) return it->second;
      if (Clock::now() >= deadline) return std::nullopt;
      sleep_ms(1);
    }
  }

  bool unmapped(Window window, Clock::time_point deadline) {
    for (;;) {
      pump();
      if (unmapped_.contains(window)) return true;
      if (Clock::now() >= deadline) return false;
      sleep_ms(5);
    }
  }

 private:
  Display* display_;
  std::map<std::string, Seen> mapped_;
  std::set<Window> unmapped_;
  std::optional<Seen> first_;
};

// The colours of the row through the middle of a window; empty when it cannot
// be read (not viewable yet).
std::set<unsigned long> middle_row(Display* display, Window window) {
  std::set<unsigned long> colours;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return colours;
  XImage* image = XGetImage(display, window, 0, attributes.height / 2, static_cast<unsigned>(attributes.width), 1,
                            AllPlanes, ZPixmap);
  if (!image) return colours;
  for (int x = 0; x < attributes.width; ++x) colours.insert(XGetPixel(image, x, 0) & 0xffffff);
  XDestroyImage(image);
  return colours;
}

// Waits until the middle row shows a colour that is neither black (nothing
// drawn yet) nor one of `ground` (the toolkit's empty window).
std::optional<Clock::time_point> wait_painted(Display* display, Window window, const std::set<unsigned long>& ground,
                                              Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    for (unsigned long colour : middle_row(display, window)) {
      if (colour != 0 && !ground.contains(colour)) return Clock::now();
    }
    sleep_ms(2);
  }
  return std::nullopt;
}

void close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// Waits `seconds`; with `someone_there`, nudges the pointer a pixel every 5 s
// in the screen's bottom right corner, where neither program has a window at
// rest, so the X server never counts the display as untouched.
void wait_at_rest(Display* display, int seconds, bool someone_there) {
  auto until = Clock::now() + std::chrono::seconds(seconds);
  if (!someone_there) {
    std::this_thread::sleep_until(until);
    return;
  }
  Screen* screen = DefaultScreenOfDisplay(display);
  int x = WidthOfScreen(screen) - 2;
  int y = HeightOfScreen(screen) - 2;
  for (int step = 0; Clock::now() < until; ++step) {
    XTestFakeMotionEvent(display, -1, x - step % 2, y, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_until(std::min(until, Clock::now() + std::chrono::seconds(5)));
  }
}

// --- Runs -------------------------------------------------------------------

pid_t spawn_quiet(const std::vector<std::string>& argv) { return vorn::bench::spawn_to(argv, "/dev/null"); }

// Ends the program and waits (bounded) for every process of its tree, so that
// the next run starts on a quiet machine.
void end_tree(pid_t pid) {
  std::map<pid_t, ProcInfo> tree = tree_of(pid);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  auto deadline = Clock::now() + std::chrono::seconds(15);
  for (const auto& [child, info] : tree) {
    if (child == pid) continue;
    while (Clock::now() < deadline && read_proc(child)) sleep_ms(20);
  }
}

struct Options {
  std::string vorn;
  std::string blank;
  int runs = 5;
  int idle_s = 60;
  int settle_s = 5;
  bool reduced_motion = false;
  bool keep_home = false;
  bool threads = false;
  bool someone_there = false;
};

struct Figures {
  std::vector<double> mapped_ms, painted_ms, cpu_pct, pss_mib, web_pss_mib, uss_mib, web_uss_mib, load;
};

enum class Kind { kBlank, kVorn };

const char* name_of(Kind kind) { return kind == Kind::kBlank ? "blank" : "vorn"; }

// The colours the toolkit paints into an empty window of the same kind.
std::set<unsigned long> toolkit_ground(Display* display, MapWatch& watch, const Options& options) {
  vorn::testing::TempHome home;
  if (options.reduced_motion) home.write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n");
  watch.reset();
  pid_t pid = spawn_quiet({options.blank, "--toolkit-only"});
  std::set<unsigned long> ground;
  if (pid <= 0) return ground;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  if (std::optional<MapWatch::Seen> seen = watch.mapped("toolkit", deadline)) {
    // Read until the row has been drawn and stayed the same for a while.
    std::set<unsigned long> last;
    int steady = 0;
    while (Clock::now() < deadline && steady < 50) {
      std::set<unsigned long> now = middle_row(display, seen->window);
      now.erase(0);
      steady = (!now.empty() && now == last) ? steady + 1 : 0;
      last = now;
      sleep_ms(10);
    }
    ground = last;
  }
  end_tree(pid);
  return ground;
}

bool run_once(Kind kind, Display* display, MapWatch& watch, const std::set<unsigned long>& ground,
              const Options& options, Figures& figures, int run) {
  vorn::testing::TempHome home;
  if (kind == Kind::kVorn) home.write(".local/share/app.vorn.desktop/onboarded", "");
  if (options.reduced_motion) home.write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n");
  double load = load_average();
  watch.reset();
  auto start = Clock::now();
  pid_t pid = spawn_quiet({kind == Kind::kBlank ? options.blank : options.vorn});
  if (pid <= 0) {
    std::fprintf(stderr, "rest_bench: cannot start the %s program\n", name_of(kind));
    return false;
  }
  auto deadline = start + std::chrono::seconds(120);
  std::optional<MapWatch::Seen> first = watch.first(deadline);
  std::string page_role = kind == Kind::kBlank ? "blank" : "home";
  std::optional<MapWatch::Seen> page = first ? watch.mapped(page_role, deadline) : std::nullopt;
  std::optional<Clock::time_point> painted = page ? wait_painted(display, page->window, ground, deadline) : std::nullopt;
  if (!painted) {
    std::printf("run %d %s: %s (gave up)\n", run, name_of(kind),
                !first ? "no window mapped" : !page ? "its first page's window never mapped" : "never painted");
    end_tree(pid);
    return false;
  }
  if (kind == Kind::kVorn && !options.keep_home) {
    close_window(display, page->window);
    if (!watch.unmapped(page->window, Clock::now() + std::chrono::seconds(10))) {
      std::printf("run %d vorn: home did not close\n", run);
    }
  }
  wait_at_rest(display, options.settle_s, options.someone_there);
  std::map<pid_t, ProcInfo> before = tree_of(pid);
  std::map<std::string, long long> threads_before = thread_ticks(before);
  auto idle_start = Clock::now();
  wait_at_rest(display, options.idle_s, options.someone_there);
  std::map<pid_t, ProcInfo> after = tree_of(pid);
  double idle_s = ms_between(idle_start, Clock::now()) / 1000.0;
  if (options.threads) {
    // Which threads spent the idle time, busiest first.
    std::vector<std::pair<long long, std::string>> busy;
    for (const auto& [name, ticks] : thread_ticks(after)) {
      auto was = threads_before.find(name);
      long long spent = ticks - (was == threads_before.end() ? 0 : was->second);
      if (spent > 0) busy.emplace_back(spent, name);
    }
    std::sort(busy.rbegin(), busy.rend());
    for (size_t i = 0; i < busy.size() && i < 8; ++i) {
      std::printf("    %-40s %5.2f %%\n", busy[i].second.c_str(),
                  100.0 * static_cast<double>(busy[i].first) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idle_s);
    }
  }
  long long ticks = 0;
  long pss = 0, web_pss = 0, uss = 0, web_uss = 0;
  for (const auto& [child, info] : after) {
    auto was = before.find(child);
    ticks += info.ticks - (was == before.end() ? 0 : was->second.ticks);
    Memory memory = memory_of(child);
    pss += memory.pss_kb;
    uss += memory.uss_kb;
    if (info.comm.rfind("WebKitWebProces", 0) == 0) {
      web_pss += memory.pss_kb;
      web_uss += memory.uss_kb;
    }
  }
  double cpu = 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idle_s;
  load = std::max(load, load_average());
  end_tree(pid);

  figures.mapped_ms.push_back(ms_between(start, first->at));
  figures.painted_ms.push_back(ms_between(start, *painted));
  figures.cpu_pct.push_back(cpu);
  figures.pss_mib.push_back(pss / 1024.0);
  figures.web_pss_mib.push_back(web_pss / 1024.0);
  figures.uss_mib.push_back(uss / 1024.0);
  figures.web_uss_mib.push_back(web_uss / 1024.0);
  figures.load.push_back(load);
  std::printf("run %d %-5s: mapped %5.0f ms (%s), painted %5.0f ms, idle CPU %5.2f %%, PSS %6.1f MiB "
              "(web process %5.1f), USS %6.1f MiB (web process %5.1f), %zu processes, load %.2f\n",
              run, name_of(kind), figures.mapped_ms.back(), first->role.c_str(), figures.painted_ms.back(), cpu,
              pss / 1024.0, web_pss / 1024.0, uss / 1024.0, web_uss / 1024.0, after.size(), load);
  std::fflush(stdout);
  return true;
}

void row(const char* label, const char* unit, const std::vector<double>& blank, const std::vector<double>& vorn) {
  double b50 = pct(blank, 0.5), v50 = pct(vorn, 0.5);
  char ratio[32] = "-";
  if (b50 > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", v50 / b50);
  std::printf("| %s | %.1f / %.1f %s | %.1f / %.1f %s | %s |\n", label, b50, pct(blank, 0.95), unit, v50,
              pct(vorn, 0.95), unit, ratio);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::printf("usage: rest_bench PATH/TO/vorn [--blank PATH/TO/blank_webkit_window] [--runs 5] [--idle 60] "
                "[--settle 5] [--reduced-motion] [--keep-home] [--threads] [--someone-there]\n");
    return argc < 2 ? 2 : 0;
  }
  Options options;
  options.vorn = argv[1];
  options.blank = vorn::bench::arg(argc, argv, "--blank", VORN_BLANK_WINDOW);
  options.runs = std::atoi(vorn::bench::arg(argc, argv, "--runs", "5"));
  options.idle_s = std::atoi(vorn::bench::arg(argc, argv, "--idle", "60"));
  options.settle_s = std::atoi(vorn::bench::arg(argc, argv, "--settle", "5"));
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reduced-motion")) options.reduced_motion = true;
    if (!std::strcmp(argv[i], "--keep-home")) options.keep_home = true;
    if (!std::strcmp(argv[i], "--threads")) options.threads = true;
    if (!std::strcmp(argv[i], "--someone-there")) options.someone_there = true;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "rest_bench: no X11 display (run it under Xvfb: tests/support/under_xvfb)\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  MapWatch watch(display);

  std::set<unsigned long> ground = toolkit_ground(display, watch, options);
  if (ground.empty()) {
    std::fprintf(stderr, "rest_bench: the toolkit's empty window could not be read\n");
    return 1;
  }
  std::printf("vorn: %s\nblank: %s\n%d runs each, alternated; %d s settle, then %d s idle; %s motion; vorn at "
              "rest with %s; %s\n",
              options.vorn.c_str(), options.blank.c_str(), options.runs, options.settle_s, options.idle_s,
              options.reduced_motion ? "reduced" : "default",
              options.keep_home ? "home open" : "home closed (only the collapsed pill)",
              options.someone_there ? "someone at the computer (pointer nudged every 5 s)"
                                    : "nobody touching the display");
  std::fflush(stdout);

  Figures blank, vorn;
  for (int run = 1; run <= options.runs; ++run) {
    // The order changes every run, so neither program always runs on the
    // machine the other one just left.
    Kind order[2] = {Kind::kBlank, Kind::kVorn};
    if (run % 2 == 0) std::swap(order[0], order[1]);
    for (Kind kind : order) run_once(kind, display, watch, ground, options, kind == Kind::kBlank ? blank : vorn, run);
  }
  XCloseDisplay(display);
  if (blank.mapped_ms.empty() || vorn.mapped_ms.empty()) return 1;

  std::printf("\n| row | blank window p50 / p95 | vorn p50 / p95 | vorn / blank (p50) |\n|---|---|---|---|\n");
  row("start -> first window mapped", "ms", blank.mapped_ms, vorn.mapped_ms);
  row("start -> first page painted", "ms", blank.painted_ms, vorn.painted_ms);
  row("idle CPU of the whole tree", "% of a core", blank.cpu_pct, vorn.cpu_pct);
  row("idle PSS of the whole tree", "MiB", blank.pss_mib, vorn.pss_mib);
  row("  of which the web process", "MiB", blank.web_pss_mib, vorn.web_pss_mib);
  row("idle USS of the whole tree", "MiB", blank.uss_mib, vorn.uss_mib);
  row("  of which the web process", "MiB", blank.web_uss_mib, vorn.web_uss_mib);
  std::vector<double> loads = blank.load;
  loads.insert(loads.end(), vorn.load.begin(), vorn.load.end());
  std::printf("load average (1 min) over the runs: %.2f to %.2f\n", pct(loads, 0), pct(loads, 1));
  return 0;
}
