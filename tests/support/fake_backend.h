// A stand-in for the hosted backend and the web site in tests: an HTTP/1.1
// server on 127.0.0.1 (a port of its own) that records each request as it
// came over the wire (method, target, headers in order with their names as
// sent, the raw body) and answers what the test scripted for that method and
// path: a status and a body (good JSON, bad JSON, JSON of the wrong shape, an
// error status, zip bytes, a redirect), optionally after a delay. A request
// nothing was scripted for gets 404. One request per connection, each
// connection on its own thread; the destructor stops the server (cutting any
// delay short).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vorn::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The header's value (names compared without case); empty when absent.
  std::string header(std::string_view name) const;
};

struct FakeReply {
  FakeReply(int status = 200, std::string body = "",
            std::vector<std::pair<std::string, std::string>> headers = {},
            std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : status(status), body(std::move(body)), headers(std::move(headers)), delay(delay) {}
  int status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
  std::chrono::milliseconds delay;
};

class FakeBackend {
 public:
  FakeBackend();
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  uint16_t port() const { return port_; }

  // Every later request with this method and path gets the reply; queued
  // replies for the same method and path are used first, one per request.
  void answer(const std::string& method, const std::string& path, FakeReply reply);
  void queue(const std::string& method, const std::string& path, FakeReply reply);

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

 private:
  void serve();
  void handle(int fd);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, FakeReply> answers_;
  std::map<std::pair<std::string, std::string>, std::vector<FakeReply>> queued_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
  std::vector<std::thread> connections_;  // touched by the accepting thread only
};

}  // namespace vorn::testing
