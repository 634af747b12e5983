/*
 * Sends one HTTP request in-process through a libcurl easy handle, but only after the address,
 * method, time limit and every header pass their checks. parse_url splits an address with
 * libcurl's URL API, and both address_allowed and is_loopback judge the host it yields. The body
 * streams through write_body into a Sink that stops the transfer at the size cap. The constructor
 * runs the one-time global init before any handle is made.
 */
#include "platform/net/curl_http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace vorn::platform {
namespace {

constexpr long kMaxRedirects = 5;

void global_init() {
  // call_once runs the global init once, even when clients are built on several threads at the
  // same moment.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* out = nullptr;
    if (curl_url_get(u.get(), which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  };
  std::optional<std::string> scheme = part(CURLUPART_SCHEME);
  std::optional<std::string> host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  return UrlParts{*scheme, *host};
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted form; curl has already normalised the address.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

bool is_loopback(std::string_view url) {
  std::optional<UrlParts> parts = parse_url(url);
  return parts && is_loopback_host(parts->host);
}

// Header names are tokens; values are visible text and blanks (no line
// breaks, which would start a header of the caller's choosing).
bool header_ok(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// over records that the cap, and not some other write failure, ended the transfer.
struct Sink {
  std::string* body;
  size_t cap;
  bool over = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // With a cap of 100000, a 100000-byte body fits exactly and a 100001-byte one fails.
  if (sink->body->size() + n > sink->cap) {
    sink->over = true;
    return 0;  // a short write ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

bool address_allowed(std::string_view url) {
  std::optional<UrlParts> parts = parse_url(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && is_loopback_host(parts->host);
}

CurlHttpClient::CurlHttpClient() { global_init(); }

std::expected<HttpResponse, std::string> CurlHttpClient::send(const HttpRequest& request) {
  if (!address_allowed(request.url))
    return std::unexpected("refused address (https only): " + request.url);
  if (request.method != "POST" && request.method != "GET")
    return std::unexpected("unsupported method " + request.method);
  // curl reads a timeout of 0 as no limit at all, so a request without time is refused.
  if (request.max_time_secs <= 0) return std::unexpected(std::string("no time to send"));

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return std::unexpected(std::string("the HTTP library could not start"));
  curl_slist* raw_headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    if (!header_ok(name, value)) {
      curl_slist_free_all(raw_headers);
      return std::unexpected("refused header " + name);
    }
    std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(raw_headers, line.c_str());
    if (!next) {
      curl_slist_free_all(raw_headers);
      return std::unexpected(std::string("out of memory"));
    }
    raw_headers = next;
  }
  // No "Expect: 100-continue" round trip before a large body.
  if (request.method == "POST")
    if (curl_slist* next = curl_slist_append(raw_headers, "Expect:")) raw_headers = next;
  // libcurl does not copy the header list, so it must stay alive until curl_easy_perform returns.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers,
                                                                      curl_slist_free_all);

  CURL* h = easy.get();
  HttpResponse response;
  Sink sink{&response.body, request.max_response_bytes};
  // Zeroed so that error[0] shows whether curl wrote a message.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Repeats the address check inside curl.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
  // Lets timeouts work without signals, which a threaded program needs.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.max_time_secs));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // Fails early when the server announces a length over the cap; the sink catches bodies that come
  // without one.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(request.max_response_bytes));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // Environment proxies would otherwise take requests meant for a server on this machine.
  if (is_loopback(request.url)) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (request.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect to plain http fails, even to loopback.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // curl reads the body in place, and the explicit size lets it hold zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  CURLcode rc = curl_easy_perform(h);
  // The sink's short write makes curl report a write error, so over is checked first to give the
  // clearer reason.
  if (sink.over || rc == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(std::string("the answer is larger than expected"));
  if (rc != CURLE_OK)
    return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(rc)));
  long status = 0;
  // Any status, 4xx and 5xx included, comes back as a response.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace vorn::platform
