#include "recall/embed/onnx_runtime.h"

#include <dlfcn.h>

#include <string>

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

#include "platform/system/executable.h"

namespace vorn {

namespace {

// The exported entry point is version-tagged in the library; looking it up by
// name at run time keeps any 1.x build usable.
using GetApiBaseFn = const OrtApiBase* (*)();

void* open_library() {
  std::optional<std::string> dir = platform::executable_dir();
  if (dir) {
    std::string beside = *dir + "/" + ONNX_RUNTIME_LIBRARY;
    if (void* h = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return dlopen(ONNX_RUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
}

std::string& version_text() {
  static std::string v;
  return v;
}

bool load_once() {
  void* handle = open_library();
  if (!handle) return false;
  auto get_base = reinterpret_cast<GetApiBaseFn>(dlsym(handle, "OrtGetApiBase"));
  if (!get_base) return false;
  const OrtApiBase* base = get_base();
  if (!base) return false;
  // An older library than the headers returns no API for this version.
  const OrtApi* api = base->GetApi(ORT_API_VERSION);
  if (!api) return false;
  if (const char* v = base->GetVersionString()) version_text() = v;
  Ort::InitApi(api);
  return true;
}

}  // namespace

bool onnx_runtime_load() {
  static const bool loaded = load_once();
  return loaded;
}

std::string onnx_runtime_version() { return onnx_runtime_load() ? version_text() : std::string(); }

}  // namespace vorn
