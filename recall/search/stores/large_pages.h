// Storage of megabytes that a search fills at once (the rows of a word
// found in most turns, the turns' lengths copied from the shared row store):
// from 2 MiB on, blocks aligned to 2 MiB and advised to be backed by large
// pages where the system has them, so that filling them faults once per
// large page rather than once per small one; below 2 MiB, ordinary memory.
//
// A stateless allocator: thread-safe, every instance equal.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace vorn {

template <typename T>
struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) {}
  static constexpr size_t kLarge = size_t{2} << 20;
  T* allocate(size_t n) {
    size_t bytes = n * sizeof(T);
    if (bytes < kLarge) {
      if (void* p = std::malloc(bytes ? bytes : 1)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    bytes = (bytes + kLarge - 1) / kLarge * kLarge;
    void* p = std::aligned_alloc(kLarge, bytes);
    if (!p) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <typename U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};
template <typename T>
using LargePageVector = std::vector<T, LargePageAllocator<T>>;

}  // namespace vorn
