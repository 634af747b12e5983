// For tests of writes made while another connection holds the index's write
// lock: runs `body` while a second connection keeps the lock for a few
// hundred milliseconds, well inside the busy timeout.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "index/index_db.h"

namespace vorn::testing {

template <typename Body>
void while_another_writes(Body body) {
  std::optional<Db> other = open_index();
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other->exec("COMMIT");
  });
  body();
  release.join();
}

}  // namespace vorn::testing
