// WordPiece tokenizer throughput on mixed English, code and CJK text.
//
//   tokenizer_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include "bench/recall/bench_text.h"
#include "recall/embed/wordpiece.h"

namespace {

void BM_WordpieceEncode(benchmark::State& state) {
  std::string text = vorn::bench::mixed_text(static_cast<size_t>(state.range(0)));
  vorn::wordpiece_encode("warm up the vocabulary");
  size_t ids = 0;
  for (auto _ : state) {
    std::vector<uint32_t> out = vorn::wordpiece_encode(text);
    ids = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["ids"] = static_cast<double>(ids);
}

// The first use builds the vocabulary map once per process.
void BM_VocabularyFirstUse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vorn::wordpiece_id("hello"));
}

BENCHMARK(BM_VocabularyFirstUse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordpieceEncode)
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
