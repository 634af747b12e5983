/*
 * Keeps a copy of each title and body under one mutex, and posted() hands back a copy of the list,
 * so readers get a snapshot.
 */
#include "platform/notifications/fake_notifier.h"

namespace vorn::platform {

void RecordingNotifier::notify(std::string_view title, std::string_view body) {
  std::lock_guard<std::mutex> lock(mu_);
  posted_.push_back({std::string(title), std::string(body)});
}

std::vector<PostedNotification> RecordingNotifier::posted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return posted_;
}

}  // namespace vorn::platform
