#include "base/large_page_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace vorn {

namespace {

constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
// glibc's largest threshold: blocks above it get a mapping of their own.
constexpr int kLargestFromHeap = 32 << 20;
// More than the heap's top holds before the call, so that taking it grows the
// heap, by `step` beyond it.
constexpr size_t kGrowingBlock = size_t{8} << 20;

// Advises the large pages wholly inside [start, end) to be backed by large
// pages.
bool advise_large_pages(const void* start, const void* end) {
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(kLargePage - 1);
  return to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
}

}  // namespace

bool heap_in_large_pages(size_t step) {
  // The main heap for the first thread and one more for all the others: a
  // heap of each thread's own would grow in small steps of small pages, and
  // with one heap for all, the first thread's allocations would wait for the
  // others'.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, static_cast<int>(std::min<size_t>(step, INT_MAX)));
  void* start = sbrk(0);
  void* block = std::malloc(kGrowingBlock);
  // Never touched (a page touched now would be a small one): kept from being
  // left out by the compiler.
  asm volatile("" : : "r"(block) : "memory");
  void* end = sbrk(0);
  std::free(block);
  if (!block || start == reinterpret_cast<void*>(-1) || end == reinterpret_cast<void*>(-1))
    return false;
  return advise_large_pages(start, end);
}

bool second_heap_in_large_pages(size_t step) {
  // This thread's first allocation sets up the second heap, grown from its
  // start by at least the block, which then goes back to the heap's top: the
  // thread's next allocations are carved from where the block lay.
  const size_t bytes = std::min<size_t>(step, kLargestFromHeap - kLargePage);
  char* block = static_cast<char*>(std::malloc(bytes));
  asm volatile("" : : "r"(block) : "memory");
  if (!block) return false;
  const bool advised = advise_large_pages(block, block + bytes);
  std::free(block);
  return advised;
}

}  // namespace vorn
