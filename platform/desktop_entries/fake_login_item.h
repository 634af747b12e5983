// A LoginItem held in memory, counting registrations, for tests. A refusing
// item stays off whatever is asked (as a desktop without autostart would).
// Thread-safe.
#pragma once

#include <mutex>

#include "platform/desktop_entries/login_item.h"

namespace vorn::platform {

class MemoryLoginItem : public LoginItem {
 public:
  explicit MemoryLoginItem(bool enabled = false) : enabled_(enabled) {}
  bool enabled() override {
    std::lock_guard<std::mutex> lock(mu_);
    return enabled_;
  }
  void register_item() override {
    std::lock_guard<std::mutex> lock(mu_);
    registrations_++;
    if (!refuse_) enabled_ = true;
  }
  void unregister_item() override {
    std::lock_guard<std::mutex> lock(mu_);
    enabled_ = false;
  }
  void refuse(bool refuse) {
    std::lock_guard<std::mutex> lock(mu_);
    refuse_ = refuse;
  }
  int registrations() const {
    std::lock_guard<std::mutex> lock(mu_);
    return registrations_;
  }

 private:
  mutable std::mutex mu_;
  bool enabled_;
  bool refuse_ = false;
  int registrations_ = 0;
};

}  // namespace vorn::platform
