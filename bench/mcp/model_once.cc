// What the prompt hook is measured against: a process that does nothing but
// open the inference library, load a model from the engine's optimised form
// (the file mapped, as the hook maps it) and run it once on a short prompt,
// then exit. first_call_bench.py times it beside `vorn-mcp hook recall`.
//
//   model_once ORT_FILE
//
// Exits 1 when the library or the model cannot be loaded or the run fails.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

#include "recall/embed/onnx_runtime.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_once ORT_FILE\n");
    return 2;
  }
  setenv("ORT_DISABLE_TELEMETRY", "1", 0);
  if (!vorn::onnx_runtime_load()) return 1;
  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return 1;
  size_t bytes = static_cast<size_t>(st.st_size);
  void* at = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) return 1;
  try {
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "once");
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.AddConfigEntry("session.load_model_format", "ORT");
    options.AddConfigEntry("session.use_ort_model_bytes_directly", "1");
    options.AddConfigEntry("session.use_ort_model_bytes_for_initializers", "1");
    Ort::Session session(env, at, bytes, options);
    // "[CLS] how did we fix the login timeout [SEP]" in the uncased vocabulary.
    std::vector<int64_t> ids = {101, 2129, 2106, 2057, 8081, 1996, 8833, 2051, 5833, 102};
    const size_t n = ids.size();
    std::vector<int64_t> mask(n, 1), types(n, 0);
    const int64_t shape[2] = {1, static_cast<int64_t>(n)};
    Ort::MemoryInfo mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Value inputs[3] = {
        Ort::Value::CreateTensor<int64_t>(mem, ids.data(), n, shape, 2),
        Ort::Value::CreateTensor<int64_t>(mem, mask.data(), n, shape, 2),
        Ort::Value::CreateTensor<int64_t>(mem, types.data(), n, shape, 2),
    };
    const char* in_names[3] = {"input_ids", "attention_mask", "token_type_ids"};
    Ort::AllocatorWithDefaultOptions alloc;
    std::string out = session.GetOutputNameAllocated(0, alloc).get();
    const char* out_name = out.c_str();
    std::vector<Ort::Value> result =
        session.Run(Ort::RunOptions{nullptr}, in_names, inputs, 3, &out_name, 1);
    return result.size() == 1 ? 0 : 1;
  } catch (const std::exception&) {
    return 1;
  }
}
