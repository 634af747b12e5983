// What the fuzz targets share: a property check that stops the run (libFuzzer
// then keeps the input that broke it), a throw-away home for the targets that
// read or write files, and cutting one input into several parts.
// Not thread-safe: a fuzz target runs one input at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Stops the run when a property does not hold. Unlike assert it is never
// compiled out: the property is what the target is for.
#define FUZZ_CHECK(condition, what)                                              \
  do {                                                                           \
    if (!(condition)) ::vorn::fuzz::property_failed(__FILE__, __LINE__, (what)); \
  } while (0)

namespace vorn::fuzz {

[[noreturn]] void property_failed(const char* file, int line, std::string_view what);

// A fresh folder of its own under $TMPDIR (or /tmp), made once per process,
// with HOME and the XDG folders pointed inside it, so a target never touches
// the real home. Removed when the process ends normally.
const std::string& fuzz_home();

// Empties a folder (made when missing) below the home: each input starts
// from the same files. Returns its path.
std::string fresh_folder(std::string_view relative);

// Writes a whole file (its folders made); aborts when it cannot.
void write_file(const std::string& path, std::string_view bytes);

// Reads a whole file; none-as-empty is not wanted here, so `ok` says whether it could.
std::string read_file(const std::string& path, bool& ok);

// The input cut at each occurrence of `separator` into at most `max_parts` parts.
std::vector<std::string_view> split_input(std::string_view input, std::string_view separator, size_t max_parts);

// The input as text.
inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace vorn::fuzz
