// SystemSettings that records the panes it was asked to open. Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "platform/launch/system_settings.h"

namespace vorn::platform {

class RecordingSystemSettings : public SystemSettings {
 public:
  bool open(SettingsPane pane) override {
    std::lock_guard<std::mutex> lock(mu_);
    opened_.push_back(pane);
    return true;
  }
  std::vector<SettingsPane> opened() const {
    std::lock_guard<std::mutex> lock(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<SettingsPane> opened_;
};

}  // namespace vorn::platform
