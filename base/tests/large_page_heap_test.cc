#include "base/large_page_heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vorn {
namespace {

// Whether `at` lies in a mapping of this process advised for large pages
// ("hg" among its flags in /proc/self/smaps).
bool advised_for_large_pages(const void* at) {
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t a = reinterpret_cast<uintptr_t>(at);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
      inside = a >= from && a < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag)
        if (flag == "hg") return true;
      return false;
    }
  }
  return false;
}

// In a process of its own whose allocator no other thread has used: blocks
// taken afterwards on the calling thread, on the first thread started later
// (which sets up the second heap first) and on a thread started after both
// (which takes either heap), and larger than glibc's usual threshold for a
// mapping of their own, lie in an advised stretch. Their last bytes are
// looked at: a stretch begins at the first 2 MiB boundary of what its heap
// grew by, and a block may begin below it.
void take_blocks_and_exit() {
  if (!heap_in_large_pages(size_t{64} << 20)) {
    std::fputs("the heap was not advised\n", stderr);
    std::_Exit(2);
  }
  constexpr size_t kBlock = size_t{8} << 20;
  char* here = static_cast<char*>(std::malloc(kBlock));
  char* second = nullptr;
  bool second_advised = false;
  std::thread([&] {
    second_advised = second_heap_in_large_pages(size_t{24} << 20);
    second = static_cast<char*>(std::malloc(kBlock));
  }).join();
  char* third = nullptr;
  std::thread([&] { third = static_cast<char*>(std::malloc(kBlock)); }).join();
  if (!second_advised) {
    std::fputs("the second heap was not advised\n", stderr);
    std::_Exit(3);
  }
  // The second thread's block comes from a heap of its own, not from the
  // main one, which grows by moving the program break.
  const uintptr_t main_start = reinterpret_cast<uintptr_t>(here) & ~((uintptr_t{2} << 20) - 1);
  const uintptr_t main_end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t at = reinterpret_cast<uintptr_t>(second);
  if (at >= main_start && at < main_end) {
    std::fputs("the second thread took a block of the main heap\n", stderr);
    std::_Exit(4);
  }
  bool good = here && second && third && advised_for_large_pages(here + kBlock - 1) &&
              advised_for_large_pages(second + kBlock - 1) &&
              advised_for_large_pages(third + kBlock - 1);
  if (!good) std::fputs("a block lies outside the advised stretches\n", stderr);
  std::_Exit(good ? 0 : 1);
}

TEST(LargePageHeap, EveryThreadAllocatesFromAnAdvisedStretch) {
  if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0)
    GTEST_SKIP() << "this system has no large pages for ordinary memory";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(take_blocks_and_exit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vorn
