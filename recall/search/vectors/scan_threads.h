// The threads of a planned scan (scan_plan.h), started ahead of the query,
// and what they do with the store's mapping: each brings its part of the
// mapped store into this process ahead of the query, waits for the query's
// vector, scans its part, and then takes the part out of the process's page
// tables again.
//
// Thread-safe as stated per member; a crew serves one query.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "recall/search/vectors/best_scored.h"
#include "recall/search/vectors/scan_plan.h"

namespace vorn {

// One thread per part of a planned scan, started ahead of the query: each
// brings its part in, then waits for the query's vector and scans the part,
// so that the scan begins on threads already running rather than on threads
// made once the vector is known (which on a busy machine wait their turn
// for a processor). Roused when the model is loaded, they wait for the
// vector awake (it is one model run away). Used for one query.
class ScanCrew {
 public:
  ScanCrew(const ScanPlan& plan, size_t budget);
  ~ScanCrew();
  ScanCrew(const ScanCrew&) = delete;
  ScanCrew& operator=(const ScanCrew&) = delete;

  // The query's vector is coming: stop bringing parts in, wait awake.
  void rouse();

  // Scans every part for `q`; what each part found goes to `bests`. False
  // when a part found the store damaged or cut; none when the crew was used
  // already.
  std::optional<bool> run(const float* q, std::vector<BestScored>& bests);

 private:
  void work(size_t p, size_t limit);

  // The query's vector; none when the crew was stopped without one. Once
  // roused, awake for a while (the model run that makes the vector), then
  // asleep again.
  const float* wait_for_query();

  static int64_t now_ns();
  static constexpr int64_t kAwakeNs = 50'000'000;

  const ScanPlan& plan_;
  std::vector<BestScored> bests_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable wake_, done_wake_;
  std::atomic<const float*> q_{nullptr};
  std::atomic<int64_t> roused_at_{0};
  std::atomic<bool> cancelled_{false}, damaged_{false};
  size_t done_ = 0;
  bool used_ = false;
};

}  // namespace vorn
