// AccessibilityAccess held in memory, for tests: granted as set, and a request
// grants it unless told to leave it as it is. Thread-safe.
#pragma once

#include <atomic>

#include "platform/accessibility/accessibility_access.h"

namespace vorn::platform {

class MemoryAccessibilityAccess : public AccessibilityAccess {
 public:
  explicit MemoryAccessibilityAccess(bool granted = false) : granted_(granted) {}
  bool granted() override { return granted_.load(); }
  void request() override {
    requests_++;
    if (request_grants_) granted_ = true;
  }
  void set_granted(bool granted) { granted_ = granted; }
  void request_grants(bool grants) { request_grants_ = grants; }
  int requests() const { return requests_.load(); }

 private:
  std::atomic<bool> granted_;
  std::atomic<bool> request_grants_{true};
  std::atomic<int> requests_{0};
};

}  // namespace vorn::platform
