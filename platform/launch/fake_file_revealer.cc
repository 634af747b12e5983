/*
 * Records each revealed path under the mutex and answers the fixed result; revealed() returns a
 * copy.
 */
#include "platform/launch/fake_file_revealer.h"

namespace vorn::platform {

std::vector<std::string> RecordingFileRevealer::revealed() const {
  std::lock_guard lock(mu_);
  return revealed_;
}

bool RecordingFileRevealer::reveal(const std::string& path) {
  std::lock_guard lock(mu_);
  revealed_.push_back(path);
  return result_;
}

}  // namespace vorn::platform
