// A Notifier that keeps what it was asked to post, for tests and tools.
// Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/notifications/notifier.h"

namespace vorn::platform {

struct PostedNotification {
  std::string title;
  std::string body;
  bool operator==(const PostedNotification&) const = default;
};

class RecordingNotifier : public Notifier {
 public:
  void notify(std::string_view title, std::string_view body) override;
  std::vector<PostedNotification> posted() const;

 private:
  mutable std::mutex mu_;
  std::vector<PostedNotification> posted_;
};

}  // namespace vorn::platform
