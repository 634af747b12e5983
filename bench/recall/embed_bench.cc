// Embedding throughput and the catch-up pass.
//
//   embed_bench [--benchmark_filter=...]
//
// BM_EmbedWindow runs our pipeline (tensors, the run, the shape check,
// pooling, normalising) on one 126-id window; BM_BareSession runs a session
// made directly with the engine's C++ API on the same framed ids with tensors
// built once, reading nothing back. Both use one thread, so items/s is
// windows per second per core and their ratio is our overhead.
// BM_CatchUp times embed_pass over an index of 10,000 turns without a time
// budget. Models come from the build's test-models folder (generated).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

#include "base/files/folders.h"
#include "bench/recall/bench_text.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "recall/embed/onnx_runtime.h"
#include "recall/embed/semantic.h"
#include "recall/embed/wordpiece.h"

namespace {

std::string model_file(const char* name) { return std::string(VORN_TEST_MODELS_DIR) + "/" + name; }

const char* const kModels[] = {"minilm_shape_int8.onnx", "bert_int8.onnx", "bag.onnx"};

const vorn::EmbeddingModel& model(int which) {
  static std::map<int, vorn::EmbeddingModelPtr> loaded;
  auto it = loaded.find(which);
  if (it == loaded.end()) {
    vorn::EmbeddingModelPtr m = vorn::load_model_from(model_file(kModels[which]));
    if (!m) {
      std::fprintf(stderr, "embed_bench: cannot load %s\n", kModels[which]);
      std::exit(1);
    }
    it = loaded.emplace(which, std::move(m)).first;
  }
  return *it->second;
}

// The first 126 ids of a typical turn.
std::vector<uint32_t> window_ids() {
  std::vector<uint32_t> ids = vorn::wordpiece_encode(vorn::bench::mixed_text(4096));
  ids.resize(vorn::EMBED_WINDOW_TOKENS);
  return ids;
}

void BM_EmbedWindow(benchmark::State& state) {
  const vorn::EmbeddingModel& m = model(static_cast<int>(state.range(0)));
  std::vector<uint32_t> ids = window_ids();
  for (auto _ : state) benchmark::DoNotOptimize(vorn::embed_window(m, ids));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kModels[state.range(0)]);
}

void BM_BareSession(benchmark::State& state) {
  if (!vorn::onnx_runtime_load()) {
    state.SkipWithError("no ONNX Runtime library");
    return;
  }
  Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "bench");
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  Ort::Session session(env, model_file(kModels[state.range(0)]).c_str(), options);

  std::vector<uint32_t> ids = window_ids();
  std::vector<int64_t> input = {vorn::WORDPIECE_CLS};
  input.insert(input.end(), ids.begin(), ids.end());
  input.push_back(vorn::WORDPIECE_SEP);
  const size_t n = input.size();
  std::vector<int64_t> mask(n, 1), types(n, 0);
  const int64_t shape[2] = {1, static_cast<int64_t>(n)};
  Ort::MemoryInfo mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  Ort::Value inputs[3] = {
      Ort::Value::CreateTensor<int64_t>(mem, input.data(), n, shape, 2),
      Ort::Value::CreateTensor<int64_t>(mem, mask.data(), n, shape, 2),
      Ort::Value::CreateTensor<int64_t>(mem, types.data(), n, shape, 2),
  };
  const char* in_names[3] = {"input_ids", "attention_mask", "token_type_ids"};
  const char* out_name = "last_hidden_state";
  for (auto _ : state) {
    std::vector<Ort::Value> out =
        session.Run(Ort::RunOptions{nullptr}, in_names, inputs, 3, &out_name, 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kModels[state.range(0)]);
}

// 500 conversations of 20 turns; one turn in five is long enough for two windows.
std::string fresh_index(const std::string& name) {
  const char* d = std::getenv("VORN_BENCH_DIR");
  std::string dir = d ? d : "/tmp/vorn-bench";
  vorn::make_dirs(dir, 0700);
  std::string path = dir + "/" + name;
  std::remove(path.c_str());
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
  std::optional<vorn::Db> db = vorn::open_index_at(path);
  if (!db) std::exit(1);
  std::string prose = vorn::bench::kProse;
  std::string longer = vorn::bench::mixed_text(1200);
  db->exec("BEGIN");
  for (int s = 0; s < 500; s++) {
    std::string id = "s" + std::to_string(s);
    vorn::put_session(*db, {id, "codex", "t", "p", "/p", "", 1000 + s, 20, 1});
    std::vector<vorn::Turn> turns;
    for (int t = 0; t < 20; t++) {
      std::string head =
          "Turn " + std::to_string(t) + " of conversation " + std::to_string(s) + ": ";
      turns.push_back({t % 2 ? "Assistant" : "You", head + (t % 5 == 4 ? longer : prose)});
    }
    vorn::put_messages(*db, id, turns, "f");
  }
  db->exec("COMMIT");
  return path;
}

void BM_CatchUp10kTurns(benchmark::State& state) {
  const vorn::EmbeddingModel& m = model(static_cast<int>(state.range(0)));
  vorn::EmbedPassStats last;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = fresh_index("catchup.sqlite");
    std::optional<vorn::Db> db = vorn::open_index_at(path);
    state.ResumeTiming();
    vorn::EmbedPassOptions o;
    o.budget = std::chrono::hours(1);
    last = vorn::embed_pass(*db, m, o);
  }
  state.counters["turns"] = static_cast<double>(last.turns);
  state.counters["windows"] = static_cast<double>(last.windows);
  state.SetLabel(kModels[state.range(0)]);
}

BENCHMARK(BM_EmbedWindow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSession)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatchUp10kTurns)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
