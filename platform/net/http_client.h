// The HTTP client: every request Vorn makes to the hosted backend and the
// extension download. Requests are made in-process, so a key or token in a
// header never appears in a child's argument vector. A request either gets a
// response (any status; the caller decides what counts as accepted) or fails
// to get one (no network, refused, timed out, refused address, body over its
// cap), which is an error text. Addresses are https, or plain http to the
// loopback address only (a test server on this machine).
//
// Implementations: CurlHttpClient (curl_http_client.h);
// RecordingHttpClient (fake_http_client.h) is the double. Implementations must
// be thread-safe; a request blocks its caller for at most its time limit.
#pragma once

#include <cstddef>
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
  // A response body longer than this fails the request instead of filling memory.
  size_t max_response_bytes = 1 << 20;
  // Follows redirects (to https addresses only, at most a few); otherwise a
  // redirect is an ordinary response with its 3xx status.
  bool follow_redirects = false;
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
