// monitor_bench: what the usage-limit monitor's idle pass costs (nothing
// changed since the last pass) over a home of many conversations, in CPU
// time, and the share of one core that gives at one pass every 90 s.
//
//   monitor_bench [--home DIR] [--mb 100] [--claude 500] [--codex 500]
//                 [--cursor 500] [--runs 20] [--model FILE]
//
// Without --home it writes a uniform synthetic home (bench/capture/synthetic_home.h) of
// 1,500 conversations under $VORN_BENCH_DIR (default /tmp/vorn-bench-monitor)
// once and reuses it; the index starts empty each time. One pass fills the
// index, the embedding catch-up (with --model, default the generated bag
// model) is run to its end, then --runs idle passes are measured, each as the
// monitor runs it: the indexing pass, the counter upload (counting on; this
// build has no backend, so nothing is sent) and the embedding catch-up.
// CPU time is the process's (CLOCK_PROCESS_CPUTIME_ID): user and system.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/capture/synthetic_home.h"
#include "commands/ports/headless_ports.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "platform/launch/fake_terminal_launcher.h"
#include "platform/notifications/fake_notifier.h"
#include "shell/workers/usage_monitor.h"

namespace {

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int usage() {
  std::fprintf(stderr,
               "usage: monitor_bench [--home DIR] [--mb N] [--claude N] [--codex N] [--cursor N] "
               "[--runs N] [--model FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn;
  bench::SyntheticHomeSpec spec;
  spec.megabytes = 100;
  std::string home;
  std::string model_path = std::string(VORN_TEST_MODELS_DIR) + "/bag.onnx";
  int runs = 20;
  for (int i = 1; i < argc; i++) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      usage();
      return 0;
    }
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (flag == "--home") {
      home = value;
    } else if (flag == "--model") {
      model_path = value;
    } else if (flag == "--runs") {
      std::optional<int> n = bench::parse_count(value, 1);
      if (!n) return usage();
      runs = *n;
    } else if (!bench::read_size_flag(flag, value, spec)) {
      return usage();
    }
  }
  if (home.empty()) {
    const char* dir = std::getenv("VORN_BENCH_DIR");
    home = std::string(dir ? dir : "/tmp/vorn-bench-monitor") + "/home-" + std::to_string(spec.claude) + "-" +
           std::to_string(spec.codex) + "-" + std::to_string(spec.cursor) + "-" + std::to_string(spec.megabytes);
    if (!std::filesystem::exists(home + "/.claude")) {
      std::fprintf(stderr, "writing a synthetic home in %s\n", home.c_str());
      spec.out = home;
      bench::make_synthetic_home(spec);
    }
  }
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "VORN_RELAY_AGENT"}) unsetenv(name);
  std::filesystem::remove_all(home + "/.local/share/app.vorn.desktop");

  std::optional<Db> db = open_index();
  if (!db) {
    std::fprintf(stderr, "monitor_bench: the index cannot be opened in %s\n", home.c_str());
    return 1;
  }
  settings_set(*db, "telemetry.enabled", "yes");
  EmbeddingModelPtr model = load_model_from(model_path);
  if (!model) std::fprintf(stderr, "monitor_bench: no model at %s; passes run without the catch-up\n", model_path.c_str());

  shell::AppState state;
  commands::HeadlessPorts ports;
  commands::CommandContext commands_context = ports.context();
  platform::RecordingNotifier notifier;
  platform::RecordingTerminalLauncher terminal;
  // The catch-up's budget runs on the real monotonic clock.
  platform::Clock& clock = platform::system_clock();
  shell::MonitorContext context{
      .state = state,
      .events = ports.events,
      .notifier = notifier,
      .clock = clock,
      .terminal = terminal,
      .commands = commands_context,
      .expand_pill = [] {},
      .embedding_model = [&model] { return model.get(); },
  };

  double start = wall_ms();
  shell::MonitorPassReport first = shell::monitor_pass(*db, context);
  std::printf("first pass: %d conversations indexed in %.0f ms\n", first.indexed, wall_ms() - start);
  if (model) {
    start = wall_ms();
    size_t turns = first.embedded.turns;
    while (true) {
      shell::MonitorPassReport r = shell::monitor_pass(*db, context);
      turns += r.embedded.turns;
      if (!r.embedded.cut_short) break;
    }
    std::printf("catch-up to the end: %zu turns embedded in %.0f ms\n", turns, wall_ms() - start);
  }
  Stmt count = db->prepare("SELECT COUNT(*), (SELECT COUNT(*) FROM messages) FROM sessions");
  count.next();
  std::printf("index: %lld conversations, %lld turns\n", static_cast<long long>(count.int64(0)),
              static_cast<long long>(count.int64(1)));

  std::vector<double> cpu, wall;
  for (int i = 0; i < runs; i++) {
    double c0 = cpu_ms(), w0 = wall_ms();
    shell::MonitorPassReport r = shell::monitor_pass(*db, context);
    cpu.push_back(cpu_ms() - c0);
    wall.push_back(wall_ms() - w0);
    if (r.indexed != 0 || r.embedded.turns != 0) std::fprintf(stderr, "monitor_bench: an idle pass changed something\n");
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  double median_cpu = cpu[cpu.size() / 2];
  double share = median_cpu / (shell::kMonitorIntervalMs + wall[wall.size() / 2]) * 100.0;
  std::printf("idle pass (%d runs): CPU min %.1f / median %.1f / max %.1f ms; wall median %.1f ms\n", runs,
              cpu.front(), median_cpu, cpu.back(), wall[wall.size() / 2]);
  std::printf("one pass every %lld s: %.3f %% of one core (%.1f s of CPU an hour)\n",
              static_cast<long long>(shell::kMonitorIntervalMs / 1000), share, share / 100.0 * 3600.0);
  return 0;
}
