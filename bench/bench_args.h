// What the benchmarks share around their measurements: reading "--name VALUE"
// flags, elapsed milliseconds and percentiles.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace vorn::bench {

// The value after `name` on the command line, else `fallback`.
inline const char* arg(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; i++)
    if (!std::strcmp(argv[i], name)) return argv[i + 1];
  return fallback;
}

inline double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The q-quantile (0..1) of `v`, the nearest rank rounded; 0 for no values.
inline double pct(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace vorn::bench
