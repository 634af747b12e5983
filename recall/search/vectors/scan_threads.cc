#include "recall/search/vectors/scan_threads.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "recall/embed/semantic.h"

namespace vorn {

namespace {

// A byte of every page read ahead of a scan, a stretch of vectors of a part
// at a time.
constexpr size_t kTouchStride = 4096;
constexpr size_t kAheadStretch = 4096;

// Checks part p of the plan's vectors from its start and reads a byte of
// every page they lie on, a stretch at a time, up to `limit` vectors or until
// `stop` says so (asked before each stretch): the pages are then mapped in
// this process before the query's vector is known, and the scan reads them
// at the speed of memory (a page's first read in a process may trap). A
// damaged piece or a cut file is left for the scan to find.
template <typename Stop>
void read_part_ahead(const ScanPlan& plan, size_t p, size_t limit, const Stop& stop) {
  const VectorRun& run = plan.base->run;
  const SharedStore& store = *plan.base->store;
  const size_t from = plan.cuts[p], end = std::min(plan.cuts[p + 1], from + limit);
  uint64_t sum = 0;
  auto touch = [&] {
    for (size_t g = from; g < end && !stop();) {
      size_t i = conversation_at(plan, g);
      size_t to = std::min({plan.starts[i + 1], end, g + kAheadStretch});
      size_t from_row = run_row(plan, i, g), to_row = run_row(plan, i, to);
      if (!verify_rows(store, run, from_row, to_row)) return;
      const volatile unsigned char* rows =
          reinterpret_cast<const unsigned char*>(run.rows.data() + from_row);
      const volatile unsigned char* data =
          reinterpret_cast<const unsigned char*>(run.data + from_row * EMBED_DIMS);
      for (size_t at = 0; at < (to_row - from_row) * sizeof(VectorRow); at += kTouchStride)
        sum += rows[at];
      for (size_t at = 0; at < (to_row - from_row) * EMBED_DIMS; at += kTouchStride)
        sum += data[at];
      g = to;
    }
  };
  store.guarded(touch);
  static std::atomic<uint64_t> sink{0};
  sink.fetch_add(sum, std::memory_order_relaxed);
}

// Takes the pages of part p of the plan's vectors out of this process's page
// tables (they stay in the page cache for the next process), in one call per
// section of the store for the whole part, so that the process has none of
// them left to take out when it exits.
void release_part_pages(const ScanPlan& plan, size_t p) {
  const VectorRun& run = plan.base->run;
  const size_t first = plan.cuts[p], last = plan.cuts[p + 1];
  if (first == last) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto drop = [page](const void* at, size_t n) {
    uintptr_t from = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(at) + n) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  };
  // The part's conversations lie in the store in the order they are scanned:
  // one range covers them all, and what lies between them.
  const size_t from_row = run_row(plan, conversation_at(plan, first), first);
  const size_t to_row = run_row(plan, conversation_at(plan, last - 1), last - 1) + 1;
  drop(run.rows.data() + from_row, (to_row - from_row) * sizeof(VectorRow));
  drop(run.data + from_row * EMBED_DIMS, (to_row - from_row) * EMBED_DIMS);
}

}  // namespace

PlanScanThreads::PlanScanThreads(const ScanPlan& plan, size_t budget)
    : plan_(plan),
      limit_(budget / (plan.cuts.size() - 1) / (sizeof(VectorRow) + EMBED_DIMS)) {
  const size_t parts = plan.cuts.size() - 1;
  // Made now, while the model loads, the threads are asleep and ready when
  // the scan wants them: as many as the machine has processors free now (the
  // scan starts more if more are free then). Each one more is one more to
  // make now and to end when the process exits, which on a busy machine
  // waits for each of them to get a processor.
  const size_t free_now = std::max<size_t>(1, spare_processors());
  start_standing_threads(std::min(parts - 1, free_now));
  ahead_.emplace(parts, free_now, [this](size_t p) {
    read_part_ahead(plan_, p, limit_, [this] { return expected_.load(std::memory_order_relaxed); });
  });
}

PlanScanThreads::~PlanScanThreads() {
  if (release_) release_->finish();
}

void PlanScanThreads::expect_query() {
  expected_.store(true, std::memory_order_relaxed);
  if (ahead_) ahead_->stop();
}

std::optional<bool> PlanScanThreads::run(const float* q, std::vector<BestScored>& bests) {
  if (used_) return std::nullopt;
  used_ = true;
  expect_query();
  ahead_.reset();  // waits for the stretch under way, if any
  const size_t parts = plan_.cuts.size() - 1;
  bests.assign(parts, BestScored{});
  std::atomic<bool> damaged{false};
  std::optional<size_t> free = processors_free_between(made_, processor_times());
  const size_t helpers =
      free ? std::min(parts - 1, *free > 0 ? *free - 1 : 0) : scan_helpers(parts);
  run_side_by_side(parts, helpers, [&](size_t p) {
    if (!scan_plan_part(plan_, p, q, bests[p])) damaged.store(true, std::memory_order_relaxed);
  });
  release_.emplace(parts, std::max<size_t>(1, spare_processors()),
                   [this](size_t p) { release_part_pages(plan_, p); });
  return !damaged.load();
}

size_t scan_helpers(size_t parts) {
  return parts > 1 ? std::min(spare_processors(), parts - 1) : 0;
}

}  // namespace vorn
