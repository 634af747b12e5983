// The commands over the index end to end through the router (argument text,
// body on the pool, answer encoded), on a home of the benchmarks' making: the
// agent files of a uniform synthetic_home and, as the index, a copy of the
// 200,000-turn index that search_bench builds (its vectors come from the
// bag-of-ids test model, which the searches here load as the process's model).
// For each command: the first call of the process, then p50/p95 of warm calls;
// and for comparison what the commands call, directly: the parts of
// recent_work (its three disk readers and the index query) and the search.
//
//   work_bench [--index FILE] [--home DIR] [--mb 100] [--runs 40] [--only NAME]
//
// FILE defaults to bench-data/search-200000-v1.sqlite beside the program (run
// `search_bench --turns 200000` once to build it); DIR to bench-data/work-home,
// written on the first run with about MB megabytes of agent files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/capture/synthetic_home.h"
#include "capture/indexing/recent_work.h"
#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/codex_sessions.h"
#include "capture/transcripts/cursor_chats.h"
#include "commands/command_groups.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "recall/embed/semantic.h"
#include "recall/search/hybrid_search.h"

namespace {

using namespace vorn::commands;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using vorn::bench::arg;
using vorn::bench::ms_since;
using vorn::bench::pct;

struct Call {
  const char* label;
  const char* name;
  const char* args;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf(
          "usage: work_bench [--index FILE] [--home DIR] [--mb 100] [--runs 40] [--only NAME]\n"
          "Times recent_work, projects, index_stats, search_conversations, memory_profile,\n"
          "recent_handovers and burn_meter through the router on a copy of FILE (default:\n"
          "the 200,000-turn index of search_bench) in a synthetic home DIR; --only times one\n"
          "command.\n");
      return 0;
    }
  fs::path data = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data";
  std::string index = arg(argc, argv, "--index", (data / "search-200000-v1.sqlite").c_str());
  std::string home = arg(argc, argv, "--home", (data / "work-home").c_str());
  int runs = std::max(1, std::atoi(arg(argc, argv, "--runs", "40")));
  std::string only = arg(argc, argv, "--only", "");
  if (!fs::exists(index)) {
    std::fprintf(stderr, "work_bench: no index at %s (run search_bench --turns 200000 first)\n",
                 index.c_str());
    return 2;
  }
  if (!fs::exists(home + "/.claude")) {
    vorn::bench::SyntheticHomeSpec spec;
    spec.out = home;
    spec.megabytes = std::max(1, std::atoi(arg(argc, argv, "--mb", "100")));
    std::printf("writing the agent files of %s (%d MB)\n", home.c_str(), spec.megabytes);
    vorn::bench::make_synthetic_home(spec);
  }
  // The index of this home: a fresh copy each run (the commands may write to it).
  fs::path data_home = fs::path(home) / ".local/share";
  fs::path folder = data_home / "app.vorn.desktop";
  fs::create_directories(folder);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(folder / ("index.sqlite" + std::string(suffix)));
  fs::copy_file(index, folder / "index.sqlite");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (fs::path(home) / ".config").c_str(), 1);
  setenv("VORN_EMBED_MODEL", VORN_TEST_MODELS_DIR "/bag.onnx", 1);

  HeadlessPorts ports;
  CommandContext context = ports.context();
  CommandTable table;
  register_command_groups(table);
  Router router(std::move(table), context);

  const Call calls[] = {
      {"recent_work {limit:50}", "recent_work", R"({"limit": 50})"},
      {"projects", "projects", "{}"},
      {"index_stats", "index_stats", "{}"},
      {"search: rare term", "search_conversations", R"({"query": "zanzibar", "limit": 50})"},
      {"search: two mid-frequency terms", "search_conversations",
       R"({"query": "parser timeout", "limit": 50})"},
      {"search: term in almost every turn", "search_conversations",
       R"({"query": "the", "limit": 50})"},
      {"search: natural-language question", "search_conversations",
       R"({"query": "how did we fix the login timeout in the billing service?", "limit": 50})"},
      {"memory_profile", "memory_profile", "{}"},
      {"recent_handovers", "recent_handovers", "{}"},
      {"burn_meter", "burn_meter", "{}"},
  };
  std::printf("%-36s %10s | %8s %8s  (ms, %d warm calls; answer bytes)\n", "command", "first",
              "p50", "p95", runs);
  for (const Call& c : calls) {
    if (!only.empty() && only != c.name) continue;
    auto t = Clock::now();
    std::optional<Answer> first = call_and_wait(router, c.name, c.args);
    double first_ms = ms_since(t);
    if (!first || !first->resolved) {
      std::printf("%-36s rejected: %s\n", c.label, first ? first->text.c_str() : "not found");
      continue;
    }
    for (int w = 0; w < 2; w++) call_and_wait(router, c.name, c.args);
    std::vector<double> ms;
    for (int r = 0; r < runs; r++) {
      t = Clock::now();
      call_and_wait(router, c.name, c.args);
      ms.push_back(ms_since(t));
    }
    std::printf("%-36s %10.1f | %8.1f %8.1f  (%zu)\n", c.label, first_ms, pct(ms, 0.5),
                pct(ms, 0.95), first->text.size());
  }

  if (!only.empty() && only != "recent_work" && only != "search_conversations") return 0;
  std::optional<vorn::Db> db = context.index->open();
  if (!db) return 1;
  auto search = [&](const char* query) {
    return [&db, query] { vorn::hybrid_search(*db, vorn::load_model(), query, std::nullopt, 60); };
  };
  struct Part {
    const char* command;
    const char* label;
    std::function<void()> run;
  } parts[] = {
      {"recent_work", "  Claude transcripts (50)", [] { vorn::scan_claude_transcripts(50); }},
      {"recent_work", "  Cursor chats (50)", [] { vorn::scan_cursor_chats(50); }},
      {"recent_work", "  Codex sessions (50)", [] { vorn::scan_codex_sessions(50); }},
      {"recent_work", "  index sessions (50)", [&] { vorn::recent_sessions(*db, 50); }},
      {"recent_work", "  opening the index", [&] { context.index->open(); }},
      {"search_conversations", "  hybrid search: rare term", search("zanzibar")},
      {"search_conversations", "  hybrid search: two terms", search("parser timeout")},
      {"search_conversations", "  hybrid search: almost every turn", search("the")},
      {"search_conversations", "  hybrid search: question",
       search("how did we fix the login timeout in the billing service?")},
  };
  std::printf("called directly:\n");
  for (const Part& p : parts) {
    if (!only.empty() && only != p.command) continue;
    p.run();
    std::vector<double> ms;
    for (int r = 0; r < runs; r++) {
      auto t = Clock::now();
      p.run();
      ms.push_back(ms_since(t));
    }
    std::printf("%-36s %10s | %8.1f %8.1f\n", p.label, "", pct(ms, 0.5), pct(ms, 0.95));
  }
  return 0;
}
