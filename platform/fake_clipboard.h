// A Clipboard that keeps the files put on it, for tests. It can be told to
// refuse, and to count a change made by another program. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace vorn::platform {

class RecordingClipboard : public Clipboard {
 public:
  bool put_file(const std::string& path) override;
  int64_t change_count() override;

  // Later put_file calls fail (and change nothing) while set.
  void refuse(bool refusing);
  // Another program copied something.
  void change_elsewhere();
  std::vector<std::string> files() const;

 private:
  mutable std::mutex mu_;
  bool refusing_ = false;
  int64_t changes_ = 0;
  std::vector<std::string> files_;
};

}  // namespace vorn::platform
