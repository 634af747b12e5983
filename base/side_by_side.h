// Runs part(0) .. part(parts - 1), each on a thread of its own (part 0 on the
// calling thread), and returns when all are done. A part that gets no thread
// (the process is at its limit) runs on the calling thread instead: the work
// is only slower, never left undone.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace vorn {

template <typename Part>
void side_by_side(size_t parts, Part part) {
  std::vector<std::thread> helpers;
  for (size_t p = 1; p < parts; p++) {
    try {
      helpers.emplace_back(part, p);
    } catch (const std::system_error&) {
      part(p);
    }
  }
  if (parts > 0) part(0);
  for (std::thread& t : helpers) t.join();
}

}  // namespace vorn
