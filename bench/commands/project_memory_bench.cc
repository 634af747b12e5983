// The project memory commands end to end through the router (arguments read,
// the index opened, the memory gathered, the answer encoded) over the
// synthetic 200,000-turn index that search_bench builds. The index is copied
// into a throw-away home first, so the bench never writes to it. For each of
// the busiest projects in turn it times `project_memory` and `memory_text`
// and prints p50/p95 in milliseconds: the first call of the process, then
// warm calls. As a baseline it times collect_project_memory on a connection
// that is already open, and the query for the project totals on its own.
// Beside the wall time of the warm calls it prints the processor time the
// process spent on them (the calls run one at a time), which a busy machine
// inflates far less than the wall time.
//
//   project_memory_bench [--index FILE] [--runs 40] [--projects 10]
//
// FILE defaults to bench-data/search-200000-v1.sqlite beside the program
// folder; run `search_bench --turns 200000` once to make it.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/folders.h"
#include "base/json/json_util.h"
#include "bench/bench_args.h"
#include "commands/command_groups.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/project_queries.h"
#include "recall/memory/project_memory.h"
#include "tests/support/temp_home.h"

namespace {

using namespace vorn::commands;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using vorn::bench::arg;
using vorn::bench::ms_since;

// Processor time of the whole process so far, user and system.
double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1) + 0.5)];
  };
  std::printf("  %-52s p50 %7.2f ms   p95 %7.2f ms   max %7.2f ms  (%zu calls)\n", what, at(0.5),
              at(0.95), ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf(
        "usage: project_memory_bench [--index FILE] [--runs 40] [--projects 10]\n"
        "Times project_memory and memory_text through the router over a copy of the synthetic\n"
        "index search_bench builds (default bench-data/search-200000-v1.sqlite).\n");
    return 0;
  }
  fs::path program = fs::canonical("/proc/self/exe");
  std::string index_file =
      arg(argc, argv, "--index",
          (program.parent_path().parent_path() / "bench-data/search-200000-v1.sqlite").c_str());
  const int runs = std::max(1, std::atoi(arg(argc, argv, "--runs", "40")));
  const int project_count = std::max(1, std::atoi(arg(argc, argv, "--projects", "10")));
  if (!fs::exists(index_file)) {
    std::fprintf(stderr,
                 "project_memory_bench: no index at %s; run `search_bench --turns 200000` once\n",
                 index_file.c_str());
    return 1;
  }

  vorn::testing::TempHome home;
  std::optional<std::string> data = vorn::data_dir();
  if (!data || !vorn::make_dirs(*data, 0700)) return 1;
  fs::copy_file(index_file, *data + "/index.sqlite");

  std::vector<std::string> paths;
  {
    std::optional<vorn::Db> db = vorn::open_index();
    if (!db) return 1;
    vorn::Stmt st =
        db->prepare("SELECT (SELECT count(*) FROM messages), (SELECT count(*) FROM sessions)");
    if (st.next())
      std::printf("index: %lld turns in %lld conversations (%s)\n",
                  static_cast<long long>(st.int64(0)), static_cast<long long>(st.int64(1)),
                  index_file.c_str());
    for (vorn::ProjectStat& p : vorn::project_stats(*db, project_count))
      paths.push_back(p.project_path);
  }
  if (paths.empty()) return 1;

  HeadlessPorts ports;
  CommandContext context = ports.context();
  CommandTable table;
  register_command_groups(table);
  Router router(std::move(table), context);

  auto call = [&](const char* name, const std::string& path) {
    Clock::time_point t = Clock::now();
    std::optional<Answer> a =
        call_and_wait(router, name, vorn::json_dump(vorn::json{{"path", path}}));
    double ms = ms_since(t);
    if (!a || !a->resolved || a->text == "null") {
      std::fprintf(stderr, "%s %s gave %s\n", name, path.c_str(), a ? a->text.c_str() : "nothing");
      std::exit(1);
    }
    return ms;
  };

  std::printf("project_memory, first call of the process: %.2f ms\n",
              call("project_memory", paths[0]));
  for (const char* name : {"project_memory", "memory_text"}) {
    std::vector<double> warm, cpu;
    for (int i = 0; i < runs; i++) {
      double before = cpu_ms();
      warm.push_back(call(name, paths[i % paths.size()]));
      cpu.push_back(cpu_ms() - before);
    }
    report((std::string(name) + ", warm, through the router").c_str(), warm);
    report((std::string(name) + ", processor time of the same calls").c_str(), cpu);
  }

  // Baselines on an open connection: the whole gathering, and the totals
  // query that decides whether the path is a project at all.
  std::optional<vorn::Db> db = vorn::open_index();
  std::vector<double> collect, totals;
  for (int i = 0; i < runs; i++) {
    Clock::time_point t = Clock::now();
    vorn::collect_project_memory(*db, paths[i % paths.size()]);
    collect.push_back(ms_since(t));
    t = Clock::now();
    vorn::project_stats(*db, 200);
    totals.push_back(ms_since(t));
  }
  report("collect_project_memory, open connection", collect);
  report("project_stats(200) alone", totals);
  return 0;
}
