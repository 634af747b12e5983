// A file revealer for tests and the headless harness: records each path and
// answers a fixed result. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/launch/file_revealer.h"

namespace vorn::platform {

class RecordingFileRevealer : public FileRevealer {
 public:
  explicit RecordingFileRevealer(bool result = true) : result_(result) {}
  std::vector<std::string> revealed() const;
  bool reveal(const std::string& path) override;

 private:
  mutable std::mutex mu_;
  const bool result_;
  std::vector<std::string> revealed_;
};

}  // namespace vorn::platform
