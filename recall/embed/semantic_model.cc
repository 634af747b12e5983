// Locating, loading and running the embedding model.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

#include "base/files/folders.h"
#include "base/text/utf8.h"
#include "platform/system/executable.h"
#include "recall/embed/onnx_runtime.h"
#include "recall/embed/semantic.h"
#include "recall/embed/wordpiece.h"

namespace vorn {

struct EmbeddingModel {
  // Runs are thread-safe in the engine; its C++ wrapper just isn't const.
  mutable Ort::Session session{nullptr};
  Ort::MemoryInfo memory{nullptr};
  std::string output_name;
  // The engine's own form of the model, mapped; the session reads its weights
  // from there, so it must outlive the session (declared first, freed last).
  struct Mapping {
    void* at = MAP_FAILED;
    size_t bytes = 0;
    ~Mapping() {
      if (at != MAP_FAILED) munmap(at, bytes);
    }
  };
  std::unique_ptr<Mapping> mapping;
  bool from_engine_form = false;

  ~EmbeddingModel() {
    session = Ort::Session{nullptr};  // before the mapping goes
  }
};

void EmbeddingModelFree::operator()(EmbeddingModel* m) const { delete m; }

bool model_from_engine_form(const EmbeddingModel& model) { return model.from_engine_form; }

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

// The engine's Linux builds start a telemetry client of their own when the
// environment is made (a log file in /tmp for every process, a store under
// ~/.cache/Microsoft, uploads when it finds certificates), which also costs a
// process that runs one prompt a noticeable part of its start.
// DisableTelemetryEvents comes too late to stop it; the variable the engine
// reads does. Set before main, while the process has a single thread (setenv
// beside another thread's getenv is not safe); a value the person set stays.
[[maybe_unused]] const bool kEngineTelemetryOff = setenv("ORT_DISABLE_TELEMETRY", "1", 0) == 0;

// One environment for every model of the process, kept until it exits; it
// logs nothing short of a fatal error.
Ort::Env& ort_env() {
  static Ort::Env* env = [] {
    auto* e = new Ort::Env(ORT_LOGGING_LEVEL_FATAL, "vorn");
    e->DisableTelemetryEvents();
    return e;
  }();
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

namespace {

// One thread per run: embedding is background work beside the person's own,
// and a window is too small to gain much from more.
Ort::SessionOptions session_options() {
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
  return options;
}

bool finish_model(EmbeddingModel& model) {
  model.memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  if (model.session.GetOutputCount() < 1) return false;
  Ort::AllocatorWithDefaultOptions alloc;
  model.output_name = model.session.GetOutputNameAllocated(0, alloc).get();
  return true;
}

// Where the engine's optimised form of a model file is kept: Vorn's data
// folder, under a name that changes with the model file (its name, size and
// modification time) and with the engine's version, so a form made from
// another file or by another engine is never read.
std::optional<std::string> engine_form_path(const std::string& model_file) {
  struct stat st {};
  if (stat(model_file.c_str(), &st) != 0) return std::nullopt;
  std::optional<std::string> dir = data_dir();
  if (!dir) return std::nullopt;
  std::string name = model_file.substr(model_file.rfind('/') + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  std::string version = onnx_runtime_version();
  if (version.empty()) return std::nullopt;
  for (char& c : version)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  int64_t mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return join_path(join_path(*dir, "embed-cache"),
                   name + "-" + std::to_string(st.st_size) + "-" + std::to_string(mtime_ns) +
                       "-ort" + version + ".ort");
}

// The model from its optimised form, mapped read-only; none when there is no
// such form or the engine refuses it.
EmbeddingModelPtr load_engine_form(const std::string& form) {
  int fd = ::open(form.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat st {};
  auto mapping = std::make_unique<EmbeddingModel::Mapping>();
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    mapping->bytes = static_cast<size_t>(st.st_size);
    mapping->at = mmap(nullptr, mapping->bytes, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (mapping->at == MAP_FAILED) return nullptr;
  try {
    Ort::SessionOptions options = session_options();
    options.AddConfigEntry("session.load_model_format", "ORT");
    options.AddConfigEntry("session.use_ort_model_bytes_directly", "1");
    options.AddConfigEntry("session.use_ort_model_bytes_for_initializers", "1");
    EmbeddingModelPtr model(new EmbeddingModel);
    model->mapping = std::move(mapping);
    model->session = Ort::Session(ort_env(), model->mapping->at, model->mapping->bytes, options);
    model->from_engine_form = true;
    if (!finish_model(*model)) return nullptr;
    return model;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The model from the ONNX file; with `form`, the engine also writes its
// optimised form there (through a temporary name, renamed when complete).
EmbeddingModelPtr load_onnx_file(const std::string& path, const std::optional<std::string>& form) {
  std::string temp;
  if (form) {
    size_t slash = form->rfind('/');
    if (make_dirs(form->substr(0, slash), 0700))
      temp = *form + ".tmp-" + std::to_string(::getpid()) + ".ort";
  }
  try {
    Ort::SessionOptions options = session_options();
    if (!temp.empty()) {
      options.AddConfigEntry("session.save_model_format", "ORT");
      options.SetOptimizedModelFilePath(temp.c_str());
    }
    EmbeddingModelPtr model(new EmbeddingModel);
    model->session = Ort::Session(ort_env(), path.c_str(), options);
    if (!finish_model(*model)) {
      if (!temp.empty()) ::unlink(temp.c_str());
      return nullptr;
    }
    if (!temp.empty() && ::rename(temp.c_str(), form->c_str()) != 0) ::unlink(temp.c_str());
    return model;
  } catch (const std::exception&) {
    if (!temp.empty()) ::unlink(temp.c_str());
    return nullptr;
  }
}

}  // namespace

EmbeddingModelPtr load_model_from(const std::string& path) {
  // A folder or a pipe would make the engine fail late or block.
  if (!is_file(path)) return nullptr;
  if (!onnx_runtime_load()) return nullptr;
  // Reading the engine's own optimised form from a mapping is several times
  // quicker than reading and optimising the ONNX file, which a process that
  // answers one prompt would do every time. Whenever that form is missing or
  // refused, the ONNX file is read (and the form written for next time).
  std::optional<std::string> form = engine_form_path(path);
  if (form) {
    if (EmbeddingModelPtr model = load_engine_form(*form)) return model;
  }
  if (EmbeddingModelPtr model = load_onnx_file(path, form)) return model;
  return form ? load_onnx_file(path, std::nullopt) : nullptr;
}

EmbeddingModelPtr load_model_from_onnx_only(const std::string& path) {
  if (!is_file(path) || !onnx_runtime_load()) return nullptr;
  return load_onnx_file(path, std::nullopt);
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
