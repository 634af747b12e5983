// A UrlOpener that keeps the addresses it was asked to open. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace vorn::platform {

class RecordingUrlOpener : public UrlOpener {
 public:
  bool open_url(const std::string& url) override {
    std::lock_guard<std::mutex> lock(mu_);
    opened_.push_back(url);
    return true;
  }
  std::vector<std::string> opened() const {
    std::lock_guard<std::mutex> lock(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
};

}  // namespace vorn::platform
