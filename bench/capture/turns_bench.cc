// Reading and rewriting one conversation's turns as the index grows.
//
//   turns_bench [--benchmark_filter=...]
// Builds indexes of 20k, 200k and 1M turns (conversations of 20 turns) under
// $VORN_BENCH_DIR (default /tmp/vorn-bench) once and reuses them.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>

#include "base/files/folders.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"

namespace {

using vorn::Db;
using vorn::Turn;

// Rows are turns, so 20000 rows make 1000 conversations.
constexpr int kTurnsPerSession = 20;

std::string bench_dir() {
  const char* d = std::getenv("VORN_BENCH_DIR");
  std::string dir = d ? d : "/tmp/vorn-bench";
  vorn::make_dirs(dir, 0700);
  return dir;
}

// Even turns are "You" and odd ones "Assistant"; round goes into the text, so each rewrite stores
// different content.
std::vector<Turn> make_turns(int session, int round) {
  std::vector<Turn> turns;
  for (int t = 0; t < kTurnsPerSession; t++) {
    turns.push_back({t % 2 ? "Assistant" : "You",
                     "conversation " + std::to_string(session) + " turn " + std::to_string(t) +
                         " round " + std::to_string(round) +
                         " about parsing the config loader and fixing the failing test in "
                         "module alpha beta gamma"});
  }
  return turns;
}

// Each index is opened once per process and cached by row count; std::map keeps the returned
// reference valid as others are added.
Db& index_of(int64_t rows) {
  static std::map<int64_t, Db> open;
  auto it = open.find(rows);
  if (it != open.end()) return it->second;
  std::string path = bench_dir() + "/turns-" + std::to_string(rows) + ".sqlite";
  struct stat st {};
  // Checked before opening, since opening creates the file; an existing file is reused as it is
  // and never refilled.
  bool fresh = stat(path.c_str(), &st) != 0;
  std::optional<Db> db = vorn::open_index_at(path);
  if (!db) std::abort();
  if (fresh) {
    // One transaction around all the inserts.
    db->exec("BEGIN");
    for (int64_t s = 0; s < rows / kTurnsPerSession; s++)
      vorn::put_messages(*db, "s" + std::to_string(s), make_turns(s, 0), "f");
    db->exec("COMMIT");
  }
  return open.emplace(rows, std::move(*db)).first->second;
}

void BM_ReadTurns(benchmark::State& state) {
  Db& db = index_of(state.range(0));
  // The Db is shared across benchmarks through index_of, so the flag is set back to true when the
  // benchmark ends.
  db.has_turn_spans = state.range(1) != 0;
  int64_t sessions = state.range(0) / kTurnsPerSession;
  int64_t i = 0;
  for (auto _ : state) {
    // Stepping by 7919 spreads reads over the sessions: with 1000 sessions, i=1 reads "s919".
    std::string id = "s" + std::to_string((i++ * 7919) % sessions);
    benchmark::DoNotOptimize(vorn::session_messages(db, id));
  }
  db.has_turn_spans = true;
}

void BM_RewriteTurns(benchmark::State& state) {
  Db& db = index_of(state.range(0));
  db.has_turn_spans = state.range(1) != 0;
  int64_t sessions = state.range(0) / kTurnsPerSession;
  int64_t i = 0;
  for (auto _ : state) {
    int s = static_cast<int>((i * 7919) % sessions);
    // The session uses i before the increment and the round uses it after, so every rewrite brings
    // new text.
    vorn::put_messages(db, "s" + std::to_string(s), make_turns(s, static_cast<int>(++i)), "f");
  }
  db.has_turn_spans = true;
}

// Second argument: 1 = with row spans, 0 = plain scan by session id.
BENCHMARK(BM_ReadTurns)->ArgsProduct({{20000, 200000, 1000000}, {1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteTurns)->ArgsProduct({{20000, 200000, 1000000}, {1}})->Unit(benchmark::kMillisecond);
// The plain scan runs only on the two smaller indexes.
BENCHMARK(BM_ReadTurns)->ArgsProduct({{20000, 200000}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteTurns)->ArgsProduct({{20000, 200000}, {0}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
