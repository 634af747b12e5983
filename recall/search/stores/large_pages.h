// Storage of megabytes that a search fills at once (the rows of a word
// found in most turns, the turns' lengths copied from the shared row store),
// in large pages where the system has them: a fresh small page costs a trap
// on its first touch under some hypervisors, which made such work several
// times slower whenever the memory came back from the system rather than
// from the process's heap. Below 2 MiB, ordinary memory.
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
