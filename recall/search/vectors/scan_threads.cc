#include "recall/search/vectors/scan_threads.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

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

PlanScanThreads::PlanScanThreads(const ScanPlan& plan, size_t budget) : plan_(plan) {
  const size_t parts = plan.cuts.size() - 1;
  const size_t limit = budget / parts / (sizeof(VectorRow) + EMBED_DIMS);
  bests_.resize(parts);
  for (size_t p = 0; p < parts; p++) {
    try {
      threads_.emplace_back([this, p, limit] { work(p, limit); });
    } catch (const std::system_error&) {
      break;  // the parts without a thread are scanned by the caller
    }
  }
}

PlanScanThreads::~PlanScanThreads() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PlanScanThreads::expect_query() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    expecting_since_.store(now_ns(), std::memory_order_release);
  }
  wake_.notify_all();
}

std::optional<bool> PlanScanThreads::run(const float* q, std::vector<BestScored>& bests) {
  if (used_) return std::nullopt;
  used_ = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    q_.store(q, std::memory_order_release);
  }
  wake_.notify_all();
  bool good = true;
  for (size_t p = threads_.size(); p < bests_.size(); p++)
    good = scan_plan_part(plan_, p, q, bests_[p]) && good;
  {
    std::unique_lock<std::mutex> lock(mu_);
    done_wake_.wait(lock, [&] { return done_ == threads_.size(); });
  }
  bests = std::move(bests_);
  return good && !damaged_.load();
}

void PlanScanThreads::work(size_t p, size_t limit) {
  read_part_ahead(plan_, p, limit, [this] {
    return expecting_since_.load(std::memory_order_relaxed) != 0 ||
           q_.load(std::memory_order_relaxed) || cancelled_.load(std::memory_order_relaxed);
  });
  const float* q = wait_for_query();
  if (q && !scan_plan_part(plan_, p, q, bests_[p])) damaged_ = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_++;
    done_wake_.notify_one();
  }
  if (q) release_part_pages(plan_, p);
}

const float* PlanScanThreads::wait_for_query() {
  for (;;) {
    if (const float* q = q_.load(std::memory_order_acquire)) return q;
    if (cancelled_.load(std::memory_order_acquire)) return nullptr;
    int64_t expecting = expecting_since_.load(std::memory_order_acquire);
    if (expecting != 0 && now_ns() - expecting < kAwakeNs) {
      std::this_thread::yield();
      continue;
    }
    std::unique_lock<std::mutex> lock(mu_);
    wake_.wait(lock, [&] {
      return cancelled_.load() || q_.load() || expecting_since_.load() != expecting;
    });
  }
}

int64_t PlanScanThreads::now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() |
         1;  // never 0, which means "not expected yet"
}

}  // namespace vorn
