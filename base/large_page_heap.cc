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

}  // namespace

bool heap_in_large_pages(size_t step) {
  // One heap for every thread: a thread's own heap would grow in small steps
  // of small pages.
  mallopt(M_ARENA_MAX, 1);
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
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(kLargePage - 1);
  return to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
}

}  // namespace vorn
