// A TerminalLauncher that records the scripts it was asked to open and
// answers as told (opened by default). Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/launch/terminal_launcher.h"

namespace vorn::platform {

class RecordingTerminalLauncher : public TerminalLauncher {
 public:
  bool open_script(const std::string& script_path) override {
    std::lock_guard<std::mutex> lock(mu_);
    opened_.push_back(script_path);
    return answer_;
  }
  void set_answer(bool opened) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = opened;
  }
  std::vector<std::string> opened() const {
    std::lock_guard<std::mutex> lock(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  bool answer_ = true;
  std::vector<std::string> opened_;
};

}  // namespace vorn::platform
