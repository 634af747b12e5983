// The inference engine behind the embedding model: ONNX Runtime, opened with
// dlopen when first needed (never linked, so a program without the library
// still starts; semantic search is then simply unavailable). The library is
// looked for beside the running program first, then on the usual library
// path. Once opened it stays for the life of the process.
//
// Thread-safe: concurrent first callers wait for one attempt; a failed attempt
// is not repeated.
#pragma once

#include <string>

namespace vorn {

// The library's file name (its SONAME).
inline constexpr const char* ONNX_RUNTIME_LIBRARY = "libonnxruntime.so.1";

// Opens the library and initialises the ONNX Runtime C++ API on the first
// call; true when the API is ready to use. Later calls return the first answer.
bool onnx_runtime_load();

// The library's version ("1.29.0"); empty when it is not loaded.
std::string onnx_runtime_version();

}  // namespace vorn
