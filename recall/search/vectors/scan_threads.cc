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

// Checks part p of the plan's vectors from its start and brings them into
// this process's mapping, a stretch at a time, up to `limit` vectors or
// until `stop` says so (asked before each stretch). Reads a byte of every
// page: the first read of a page in a process traps (under some hypervisors
// even when the page is mapped already), which ahead of the query costs the
// time the model takes to load rather than the prompt's. A damaged piece or
// a cut file is left for the scan to find.
template <typename Stop>
void bring_in(const ScanPlan& plan, size_t p, size_t limit, const Stop& stop) {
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

// Takes part p of the plan's vectors out of this process's page tables
// once scanned (they stay in the page cache): a process that scans them once
// would otherwise take every page out as it exits, after its answer and
// before its caller sees it done, one page after another; here each part's
// thread does it for its part while the answer is made.
void let_go(const ScanPlan& plan, size_t p) {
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
  // one call for all of them (and for what lies between, which this process
  // never read or only brought in beside them), rather than one each, which
  // would leave the pages two conversations share and ask every processor
  // running this process to forget its translations once per conversation.
  const size_t from_row = run_row(plan, conversation_at(plan, first), first);
  const size_t to_row = run_row(plan, conversation_at(plan, last - 1), last - 1) + 1;
  drop(run.rows.data() + from_row, (to_row - from_row) * sizeof(VectorRow));
  drop(run.data + from_row * EMBED_DIMS, (to_row - from_row) * EMBED_DIMS);
}

}  // namespace

ScanCrew::ScanCrew(const ScanPlan& plan, size_t budget) : plan_(plan) {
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

ScanCrew::~ScanCrew() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ScanCrew::rouse() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    roused_at_.store(now_ns(), std::memory_order_release);
  }
  wake_.notify_all();
}

std::optional<bool> ScanCrew::run(const float* q, std::vector<BestScored>& bests) {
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

void ScanCrew::work(size_t p, size_t limit) {
  bring_in(plan_, p, limit, [this] {
    return roused_at_.load(std::memory_order_relaxed) != 0 ||
           q_.load(std::memory_order_relaxed) || cancelled_.load(std::memory_order_relaxed);
  });
  const float* q = wait_for_query();
  if (q && !scan_plan_part(plan_, p, q, bests_[p])) damaged_ = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_++;
    done_wake_.notify_one();
  }
  if (q) let_go(plan_, p);
}

const float* ScanCrew::wait_for_query() {
  for (;;) {
    if (const float* q = q_.load(std::memory_order_acquire)) return q;
    if (cancelled_.load(std::memory_order_acquire)) return nullptr;
    int64_t roused = roused_at_.load(std::memory_order_acquire);
    if (roused != 0 && now_ns() - roused < kAwakeNs) {
      std::this_thread::yield();
      continue;
    }
    std::unique_lock<std::mutex> lock(mu_);
    wake_.wait(lock, [&] {
      return cancelled_.load() || q_.load() || roused_at_.load() != roused;
    });
  }
}

int64_t ScanCrew::now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() |
         1;  // never 0, which means "not roused"
}

}  // namespace vorn
