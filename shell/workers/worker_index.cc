/*
 * Opens a worker's connection, retrying failed opens after a pause that doubles each time up to
 * the longest wait.
 */
#include "shell/workers/worker_index.h"

#include <algorithm>

namespace vorn::shell {

std::optional<Db> open_worker_index(commands::IndexOpener& index, const WorkerPause& pause) {
  int64_t wait = kIndexRetryFirstMs;
  for (;;) {
    if (std::optional<Db> db = index.open()) return db;
    if (!pause(wait)) return std::nullopt;
    // From 5000 ms: 10000, 20000, 40000, 80000, 160000, then capped at 300000.
    wait = std::min(wait * 2, kIndexRetryLongestMs);
  }
}

}  // namespace vorn::shell
