// A UrlOpener that keeps the addresses it was asked to open, or fails as told.
// Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/launch/url_opener.h"

namespace vorn::platform {

class RecordingUrlOpener : public UrlOpener {
 public:
  bool open_url(const std::string& url) override { return open(url).has_value(); }
  std::expected<void, std::string> open(const std::string& url) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!failure_.empty()) return std::unexpected(failure_);
    opened_.push_back(url);
    return {};
  }
  // From now on every opening fails with these words (empty: succeeds again).
  void fail_with(std::string message) {
    std::lock_guard<std::mutex> lock(mu_);
    failure_ = std::move(message);
  }
  std::vector<std::string> opened() const {
    std::lock_guard<std::mutex> lock(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
  std::string failure_;
};

}  // namespace vorn::platform
