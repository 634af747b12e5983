// Locating, loading and running the embedding model.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

#include "base/folders.h"
#include "base/utf8.h"
#include "platform/executable.h"
#include "recall/embed/onnx_runtime.h"
#include "recall/embed/semantic.h"
#include "recall/embed/wordpiece.h"

namespace vorn {

struct EmbeddingModel {
  // Runs are thread-safe in the engine; its C++ wrapper just isn't const.
  mutable Ort::Session session{nullptr};
  Ort::MemoryInfo memory{nullptr};
  std::string output_name;
};

void EmbeddingModelFree::operator()(EmbeddingModel* m) const { delete m; }

namespace {

bool is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// One environment for every model of the process, kept until it exits; it
// logs nothing short of a fatal error.
Ort::Env& ort_env() {
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_FATAL, "vorn");
  return *env;
}

const char* const kInputNames[] = {"input_ids", "attention_mask", "token_type_ids"};

}  // namespace

std::optional<std::string> model_path() {
  if (const char* env = std::getenv("VORN_EMBED_MODEL")) {
    if (is_valid_utf8(env)) return std::string(env);
  }
  std::optional<std::string> dir = platform::executable_dir();
  if (!dir) return std::nullopt;
  std::string up = parent_of(*dir);
  if (up.empty()) return std::nullopt;
  std::string bundled = join_path(join_path(up, "Resources/embed"), EMBED_MODEL_FILE);
  if (is_file(bundled)) return bundled;
#ifdef VORN_DEV_RESOURCES_DIR
  std::string dev = join_path(VORN_DEV_RESOURCES_DIR "/embed", EMBED_MODEL_FILE);
  if (is_file(dev)) return dev;
#endif
  return std::nullopt;
}

EmbeddingModelPtr load_model_from(const std::string& path) {
  // A folder or a pipe would make the engine fail late or block.
  if (!is_file(path)) return nullptr;
  if (!onnx_runtime_load()) return nullptr;
  try {
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    // One thread per run: embedding is background work beside the person's
    // own, and a window is too small to gain much from more.
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
    EmbeddingModelPtr model(new EmbeddingModel);
    model->session = Ort::Session(ort_env(), path.c_str(), options);
    model->memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    if (model->session.GetOutputCount() < 1) return nullptr;
    Ort::AllocatorWithDefaultOptions alloc;
    model->output_name = model->session.GetOutputNameAllocated(0, alloc).get();
    return model;
  } catch (const Ort::Exception&) {
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

const EmbeddingModel* load_model() {
  static const EmbeddingModel* const cell = [] {
    std::optional<std::string> path = model_path();
    return path ? load_model_from(*path).release() : nullptr;
  }();
  return cell;
}

std::optional<std::vector<float>> embed_ids(const EmbeddingModel& model,
                                            std::span<const uint32_t> ids) {
  const size_t n = ids.size();
  std::vector<int64_t> input(n), mask(n, 1), types(n, 0);
  for (size_t i = 0; i < n; i++) input[i] = ids[i];
  const int64_t shape[2] = {1, static_cast<int64_t>(n)};
  try {
    const OrtMemoryInfo* mem = model.memory;
    Ort::Value inputs[3] = {
        Ort::Value::CreateTensor<int64_t>(mem, input.data(), n, shape, 2),
        Ort::Value::CreateTensor<int64_t>(mem, mask.data(), n, shape, 2),
        Ort::Value::CreateTensor<int64_t>(mem, types.data(), n, shape, 2),
    };
    const char* output_name = model.output_name.c_str();
    std::vector<Ort::Value> outputs =
        model.session.Run(Ort::RunOptions{nullptr}, kInputNames, inputs, 3, &output_name, 1);
    if (outputs.size() != 1 || !outputs[0].IsTensor()) return std::nullopt;
    Ort::TensorTypeAndShapeInfo info = outputs[0].GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return std::nullopt;
    std::vector<int64_t> dims = info.GetShape();
    if (dims.size() != 3 || dims[0] != 1 || dims[1] != static_cast<int64_t>(n) ||
        dims[2] != static_cast<int64_t>(EMBED_DIMS))
      return std::nullopt;

    // Summing rather than averaging gives the same unit vector as mean pooling.
    const float* rows = outputs[0].GetTensorData<float>();
    std::vector<float> sum(EMBED_DIMS, 0.0f);
    for (size_t r = 0; r < n; r++) {
      const float* row = rows + r * EMBED_DIMS;
      for (size_t k = 0; k < EMBED_DIMS; k++) sum[k] += row[k];
    }
    double squares = 0;
    for (float x : sum) squares += static_cast<double>(x) * x;
    if (squares > 0) {
      float length = static_cast<float>(std::sqrt(squares));
      for (float& x : sum) x /= length;
    }
    return sum;
  } catch (const Ort::Exception&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<float>> embed_window(const EmbeddingModel& model,
                                               std::span<const uint32_t> ids) {
  size_t take = std::min(ids.size(), EMBED_WINDOW_TOKENS);
  std::vector<uint32_t> framed;
  framed.reserve(take + 2);
  framed.push_back(WORDPIECE_CLS);
  framed.insert(framed.end(), ids.begin(), ids.begin() + static_cast<ptrdiff_t>(take));
  framed.push_back(WORDPIECE_SEP);
  return embed_ids(model, framed);
}

}  // namespace vorn
