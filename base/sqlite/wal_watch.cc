#include "base/sqlite/wal_watch.h"

#include <sys/stat.h>

#include <optional>

namespace vorn {

WalWatch::WalWatch(std::string database, std::chrono::milliseconds every, int64_t limit)
    : database_(std::move(database)), every_(every), limit_(limit) {
  thread_ = std::thread([this] { run(); });
}

WalWatch::~WalWatch() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WalWatch::run() {
  const std::string wal = database_ + "-wal";
  bool owed = false;
  std::optional<Db> own;
  std::unique_lock<std::mutex> lock(mu_);
  while (!wake_.wait_for(lock, every_, [this] { return stop_; })) {
    struct stat st {};
    int64_t bytes = stat(wal.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    if (bytes > limit_) owed = true;
    // Once seen past the limit, the log is cut to nothing, even if a writer
    // meanwhile started it over and SQLite cut it back to the limit.
    if (owed && bytes > 0) {
      lock.unlock();
      if (!own) own = Db::open(database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, 0);
      bool cut = own && wal_cut_once(*own);
      lock.lock();
      if (!cut) continue;
      bytes = 0;
    }
    if (bytes == 0 && owed) {
      owed = false;
      own.reset();  // no connection kept while nothing is owed
    }
  }
}

}  // namespace vorn
