// Runs fn(0) .. fn(count - 1) on a few threads (the calling one included),
// each index exactly once, and returns when all are done. For reading and
// parsing many files that do not depend on each other; fn must be safe to
// call from several threads at once. Without threads to be had it runs
// everything on the calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace vorn {

template <typename Fn>
void parallel_each(size_t count, Fn fn, size_t max_threads = 6) {
  size_t cores = std::max<unsigned>(std::thread::hardware_concurrency(), 1);
  size_t threads = std::min({count, cores, max_threads});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) fn(i);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; t++) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

}  // namespace vorn
