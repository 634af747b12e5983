// The HTTP client on libcurl, in the process (no child program, so a key or
// token in a header never sits in an argument vector another user can read in
// /proc, and a large body is not limited by the argument length).
//
// Every request is checked before anything is sent: the address must be https,
// or plain http to the loopback address (127.0.0.0/8, ::1, localhost: a test
// server on this machine); header names and values must not carry line breaks
// or other control characters. The whole exchange is bounded by the request's
// time limit and its response body by its size cap; redirects, when the
// request follows them, go to https addresses only and at most five times.
// Proxies named in the environment are honoured, except for loopback.
// Thread-safe: each request uses a handle of its own.
#pragma once

#include <string_view>

#include "platform/net/http_client.h"

namespace vorn::platform {

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient();
  std::expected<HttpResponse, std::string> send(const HttpRequest& request) override;
};

// Whether Vorn may talk to this address at all: https with a host, or http to
// a loopback host. Exposed for the tests.
bool address_allowed(std::string_view url);

}  // namespace vorn::platform
