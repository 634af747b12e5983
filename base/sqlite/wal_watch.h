// Cutting a file's write-ahead log as soon as a long reader lets go of it.
//
// A writer gives up cutting the log after its patience while another program
// holds a read transaction (base/sqlite/wal_limit.h); the log is then past
// the limit. A WalWatch, kept by a process that stays (the application's
// monitor, a tool server), looks at the log's size every `every` and, once it
// has seen it past the limit, tries to copy it into the database and cut it
// to nothing at each look until that is done: never waiting on a lock, so no
// reader or writer is held up, and on a connection of its own opened only
// while a cut is owed.
//
// The thread starts with the object and ends with it (the destructor wakes
// it and waits for a look under way).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "base/sqlite/wal_limit.h"

namespace vorn {

class WalWatch {
 public:
  explicit WalWatch(std::string database, std::chrono::milliseconds every = std::chrono::seconds(1),
                    int64_t limit = kWalLimitBytes);
  ~WalWatch();
  WalWatch(const WalWatch&) = delete;
  WalWatch& operator=(const WalWatch&) = delete;

 private:
  void run();

  std::string database_;
  std::chrono::milliseconds every_;
  int64_t limit_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vorn
