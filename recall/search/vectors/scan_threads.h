// The threads of a planned scan (scan_plan.h) and what they do with the
// store's mapping: ahead of the query they read the plan's parts of the
// mapped store; given the query's vector they scan the parts; then they take
// the parts' pages out of the process's page tables. They are the process's
// standing threads (base/standing_workers.h), asleep whenever they have no
// part to work on: none waits for the query by spinning, so none takes a
// processor from the model run that makes the vector.
//
// Made, used and destroyed on one thread; it serves one query.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/standing_workers.h"
#include "recall/search/vectors/best_scored.h"
#include "recall/search/vectors/scan_plan.h"

namespace vorn {

// The work of one planned scan. Made, it reads the parts ahead, in order, on
// as many standing threads as the machine has processors free (at least
// one), until the query is expected. run() scans the parts on the caller's
// thread and standing threads, as many as this process's processors were
// free since it was made (while the model loaded: time that tasks of a lower
// priority took counts as free, and so does what this process took, whose
// threads are done but the caller), then leaves the release of their pages
// to the standing threads while the caller goes on. Destroying it waits for
// the work under way.
class PlanScanThreads {
 public:
  PlanScanThreads(const ScanPlan& plan, size_t budget);
  ~PlanScanThreads();
  PlanScanThreads(const PlanScanThreads&) = delete;
  PlanScanThreads& operator=(const PlanScanThreads&) = delete;

  // The query's vector is about to be known: nothing more is read ahead.
  void expect_query();

  // Scans every part for `q`; what each part found goes to `bests`. False
  // when a part found the store damaged or cut; none when it was run already.
  std::optional<bool> run(const float* q, std::vector<BestScored>& bests);

 private:
  const ScanPlan& plan_;
  size_t limit_;  // the vectors of each part read ahead at most
  ProcessorTimes made_ = processor_times();
  std::atomic<bool> expected_{false};
  bool used_ = false;
  // Declared last: their parts read the rest, and they end first.
  std::optional<BackgroundWork> ahead_;
  std::optional<BackgroundWork> release_;
};

// The standing threads a scan of `parts` parts takes beside the caller now:
// as many as the machine has processors free, at most one a part.
size_t scan_helpers(size_t parts);

}  // namespace vorn
