#include "platform/input/fake_key_sender.h"

namespace vorn::platform {

bool RecordingKeySender::post(const KeyStroke& stroke) {
  std::function<void(const KeyStroke&)> hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (fail_) return false;
    hook = hook_;
  }
  if (hook) hook(stroke);
  std::lock_guard<std::mutex> lock(mu_);
  posted_.push_back(stroke);
  return true;
}

std::optional<std::string> RecordingKeySender::focused_window_class() {
  std::lock_guard<std::mutex> lock(mu_);
  return focused_;
}

std::optional<ClientId> RecordingKeySender::focused_client() {
  std::lock_guard<std::mutex> lock(mu_);
  return focused_client_;
}

void RecordingKeySender::set_focused_client(std::optional<ClientId> client) {
  std::lock_guard<std::mutex> lock(mu_);
  focused_client_ = client;
}

void RecordingKeySender::set_focused_class(std::optional<std::string> window_class) {
  std::lock_guard<std::mutex> lock(mu_);
  focused_ = std::move(window_class);
}

void RecordingKeySender::fail_posts(bool fail) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_ = fail;
}

void RecordingKeySender::on_post(std::function<void(const KeyStroke&)> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  hook_ = std::move(hook);
}

std::vector<KeyStroke> RecordingKeySender::posted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return posted_;
}

}  // namespace vorn::platform
