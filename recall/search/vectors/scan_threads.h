// The threads of a planned scan (scan_plan.h), started ahead of the query,
// and what they do with the store's mapping: each reads its part of the
// mapped store ahead of the query, waits for the query's vector, scans its
// part, and then takes the part's pages out of the process's page tables.
//
// Made, used and destroyed on one thread; it serves one query.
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

// One thread per part of a planned scan (as many as could be started),
// started ahead of the query: each reads its part ahead until the query is
// expected, then waits for the query's vector, scans its part and releases
// its pages. Once expect_query() was called a waiting thread stays awake
// (yielding) for up to kAwakeNs, then sleeps until the vector is given or
// the query is expected again. Destroying it stops and joins the threads.
class PlanScanThreads {
 public:
  PlanScanThreads(const ScanPlan& plan, size_t budget);
  ~PlanScanThreads();
  PlanScanThreads(const PlanScanThreads&) = delete;
  PlanScanThreads& operator=(const PlanScanThreads&) = delete;

  // The query's vector is about to be known: the threads stop reading ahead
  // and wait for it awake.
  void expect_query();

  // Scans every part for `q` (those without a thread on the caller's) and
  // waits for all; what each part found goes to `bests`. False when a part
  // found the store damaged or cut; none when it was run already.
  std::optional<bool> run(const float* q, std::vector<BestScored>& bests);

 private:
  void work(size_t p, size_t limit);

  // The query's vector; none when the threads were stopped without one.
  const float* wait_for_query();

  static int64_t now_ns();
  static constexpr int64_t kAwakeNs = 50'000'000;

  const ScanPlan& plan_;
  std::vector<BestScored> bests_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable wake_, done_wake_;
  std::atomic<const float*> q_{nullptr};
  std::atomic<int64_t> expecting_since_{0};
  std::atomic<bool> cancelled_{false}, damaged_{false};
  size_t done_ = 0;
  bool used_ = false;
};

}  // namespace vorn
