#include "base/sqlite/read_failures.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace vorn {

namespace {

thread_local FailureWatch* innermost = nullptr;

struct Damage {
  dev_t device = 0;
  ino_t inode = 0;
  std::string reason;
};

std::mutex damage_mutex;
std::map<std::string, Damage>& damaged_files() {
  static std::map<std::string, Damage> files;
  return files;
}

std::optional<std::pair<dev_t, ino_t>> identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

}  // namespace

FailureWatch::FailureWatch() : outer_(innermost) { innermost = this; }

FailureWatch::~FailureWatch() { innermost = outer_; }

void FailureWatch::note(const std::string& reason) {
  for (FailureWatch* w = innermost; w != nullptr; w = w->outer_)
    if (!w->first_) w->first_ = reason;
}

void note_damage(const std::string& path, const std::string& reason) {
  if (path.empty()) return;  // a temporary or in-memory database
  std::optional<std::pair<dev_t, ino_t>> id = identity(path);
  if (!id) return;
  std::lock_guard lock(damage_mutex);
  Damage& d = damaged_files()[path];
  // The first words are kept: later statements often only say that an
  // earlier one left the connection unusable.
  if (d.device == id->first && d.inode == id->second && !d.reason.empty()) return;
  d = Damage{id->first, id->second, reason};
}

std::optional<std::string> damage_seen(const std::string& path) {
  std::optional<std::pair<dev_t, ino_t>> id = identity(path);
  std::lock_guard lock(damage_mutex);
  auto it = damaged_files().find(path);
  if (it == damaged_files().end()) return std::nullopt;
  // Another file put in its place (a backup restored, a rebuilt index) is
  // not the one that was damaged.
  if (!id || it->second.device != id->first || it->second.inode != id->second) {
    damaged_files().erase(it);
    return std::nullopt;
  }
  return it->second.reason;
}

}  // namespace vorn
