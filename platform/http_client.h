// The HTTP client: every request Vorn makes to the hosted backend and the
// extension download. Requests are made in-process, so a key or token in a
// header never appears in a child's argument vector. A request either gets a
// response (any status; the caller decides what counts as accepted) or fails
// to get one (no network, refused, timed out), which is an error text.
//
// Implementations: the libcurl one comes with the network commands;
// RecordingHttpClient (fake_http_client.h) is the double. Implementations must
// be thread-safe; a request blocks its caller for at most its time limit.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace vorn::platform {

struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value; in order
  std::string body;
  int max_time_secs = 10;  // the whole exchange, connecting included
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual std::expected<HttpResponse, std::string> send(const HttpRequest& request) = 0;
};

}  // namespace vorn::platform
