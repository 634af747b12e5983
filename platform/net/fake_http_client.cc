/*
 * Answers each request with the next queued outcome, in order, or with the default once the queue
 * is empty, and records every request; one mutex guards all three, so tests may queue and send
 * from different threads.
 */
#include "platform/net/fake_http_client.h"

namespace vorn::platform {

void RecordingHttpClient::queue(Outcome outcome) {
  std::lock_guard lock(mu_);
  queued_.push_back(std::move(outcome));
}

void RecordingHttpClient::set_default(Outcome outcome) {
  std::lock_guard lock(mu_);
  default_ = std::move(outcome);
}

std::vector<HttpRequest> RecordingHttpClient::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

RecordingHttpClient::Outcome RecordingHttpClient::send(const HttpRequest& request) {
  std::lock_guard lock(mu_);
  requests_.push_back(request);
  if (queued_.empty()) return default_;
  Outcome next = std::move(queued_.front());
  queued_.pop_front();
  return next;
}

}  // namespace vorn::platform
