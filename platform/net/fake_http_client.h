// An HTTP client for tests and the headless harness: records every request
// and answers from a queue of prepared outcomes, in order; with the queue
// empty it answers the default outcome (by default a failure, as on a machine
// without a network). Thread-safe.
#pragma once

#include <deque>
#include <mutex>

#include "platform/net/http_client.h"

namespace vorn::platform {

class RecordingHttpClient : public HttpClient {
 public:
  using Outcome = std::expected<HttpResponse, std::string>;

  void queue(Outcome outcome);
  void set_default(Outcome outcome);
  std::vector<HttpRequest> requests() const;

  Outcome send(const HttpRequest& request) override;

 private:
  mutable std::mutex mu_;
  std::deque<Outcome> queued_;
  Outcome default_ = std::unexpected(std::string("no network"));
  std::vector<HttpRequest> requests_;
};

}  // namespace vorn::platform
