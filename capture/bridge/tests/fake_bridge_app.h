// A test double of what the bridge needs of the application: it records every
// call, knows a fixed set of assistant ids and reports a chosen number of
// standing instructions. Thread-safe, like the real one must be.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/bridge/bridge_app.h"

namespace vorn::testing {

class FakeBridgeApp : public BridgeApp {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };
  struct Notification {
    std::string title;
    std::string body;
  };

  void expand_pill() override {
    std::lock_guard<std::mutex> lock(mu_);
    pill_expansions++;
  }
  void set_backdrop_shown(bool shown) override {
    std::lock_guard<std::mutex> lock(mu_);
    backdrop.push_back(shown);
  }
  bool open_assistant_site(std::string_view id) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!known_assistants.count(std::string(id))) return false;
    opened_sites.emplace_back(id);
    return true;
  }
  void notify(std::string_view title, std::string_view body) override {
    std::lock_guard<std::mutex> lock(mu_);
    notifications.push_back({std::string(title), std::string(body)});
  }
  void emit(std::string_view event, std::string_view payload_json) override {
    std::lock_guard<std::mutex> lock(mu_);
    events.push_back({std::string(event), std::string(payload_json)});
  }
  int64_t count_standing_instructions(const std::vector<OwnLine>& lines, size_t limit) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_seen = lines.size();
    limit_seen = limit;
    return rules;
  }

  // Copies taken under the lock, for checking after requests.
  std::vector<Event> events_copy() {
    std::lock_guard<std::mutex> lock(mu_);
    return events;
  }
  std::vector<Notification> notifications_copy() {
    std::lock_guard<std::mutex> lock(mu_);
    return notifications;
  }

  // Set up before the bridge starts; read back after requests completed.
  std::set<std::string> known_assistants = {"chatgpt", "claude-web"};
  int64_t rules = 0;
  int pill_expansions = 0;
  std::vector<bool> backdrop;
  std::vector<std::string> opened_sites;
  std::vector<Event> events;
  std::vector<Notification> notifications;
  size_t lines_seen = 0;
  size_t limit_seen = 0;

 private:
  std::mutex mu_;
};

}  // namespace vorn::testing
