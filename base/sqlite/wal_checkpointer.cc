#include "base/sqlite/wal_checkpointer.h"

#include <system_error>

#include "base/sqlite/wal_limit.h"

namespace vorn {

WalCheckpointer::WalCheckpointer(Db& writer, int pages) : writer_(writer), pages_(pages) {
  if (!writer_.valid()) return;
  const char* path = sqlite3_db_filename(writer_.get(), "main");
  if (!path || !*path) return;  // in-memory or temporary: no log to share
  {
    Stmt mode = writer_.prepare("PRAGMA journal_mode");
    if (!mode.next() || mode.text_view(0) != "wal") return;
    Stmt auto_pages = writer_.prepare("PRAGMA wal_autocheckpoint");
    if (auto_pages.next()) writer_pages_ = static_cast<int>(auto_pages.int64(0));
  }
  own_ = Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, 0);
  if (!own_) return;
  {
    // One read opens the connection's view of the log, which a checkpoint
    // on a connection that never read would not.
    Stmt open_log = own_->prepare("PRAGMA schema_version");
    if (!open_log.next()) {
      own_.reset();
      return;
    }
  }
  // The checkpoint syncs the log before copying and the database file after,
  // as the writer's own would at this setting.
  Stmt sync = writer_.prepare("PRAGMA synchronous");
  if (sync.next() && sync.int64(0) == 1) own_->exec("PRAGMA synchronous=NORMAL");
  try {
    helper_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    own_.reset();
    return;
  }
  // Replaces the writer's automatic checkpoints (they are a hook of their own).
  sqlite3_wal_hook(writer_.get(), &WalCheckpointer::on_commit, this);
}

WalCheckpointer::~WalCheckpointer() {
  if (!helper_.joinable()) return;
  sqlite3_wal_autocheckpoint(writer_.get(), writer_pages_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  helper_.join();
}

int WalCheckpointer::on_commit(void* self, sqlite3*, const char*, int frames) {
  auto* c = static_cast<WalCheckpointer*>(self);
  if (frames >= c->pages_) {
    {
      std::lock_guard<std::mutex> lock(c->mu_);
      c->wanted_ = true;
    }
    c->wake_.notify_one();
  }
  return SQLITE_OK;
}

void WalCheckpointer::work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return wanted_ || stop_; });
    if (stop_) return;
    wanted_ = false;
    lock.unlock();
    // Passive: copies what is committed without waiting for readers or the
    // writer; what it leaves is copied by the next one, or at the end by
    // whichever connection checkpoints the log.
    sqlite3_wal_checkpoint_v2(own_->get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // A log past the limit (the writer could not start it over: a reader was
    // in it when it began a transaction) is cut when nobody is in it now.
    // This connection waits for no lock: when the writer or a reader is in
    // the way, it is tried again after a later commit.
    if (wal_file_bytes(*own_) > kWalLimitBytes)
      sqlite3_wal_checkpoint_v2(own_->get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    lock.lock();
  }
}

}  // namespace vorn
