#include "platform/fake_clipboard.h"

namespace vorn::platform {

bool RecordingClipboard::put_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (refusing_) return false;
  files_.push_back(path);
  ++changes_;
  return true;
}

int64_t RecordingClipboard::change_count() {
  std::lock_guard<std::mutex> lock(mu_);
  return changes_;
}

void RecordingClipboard::refuse(bool refusing) {
  std::lock_guard<std::mutex> lock(mu_);
  refusing_ = refusing;
}

void RecordingClipboard::change_elsewhere() {
  std::lock_guard<std::mutex> lock(mu_);
  ++changes_;
}

std::vector<std::string> RecordingClipboard::files() const {
  std::lock_guard<std::mutex> lock(mu_);
  return files_;
}

}  // namespace vorn::platform
