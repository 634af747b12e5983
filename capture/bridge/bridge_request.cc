#include "capture/bridge/bridge_request.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "base/utf8.h"

namespace vorn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kExtensionSchemes[] = {"chrome-extension", "moz-extension",
                                                  "safari-web-extension"};
constexpr size_t kMaxExtensionIdBytes = 64;

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_end_ascii_space(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n' || s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool iequals(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

enum class ReadStatus { OK, CLOSED, TIMEOUT, TOO_LONG, STOPPED };

// A buffered reader over a socket with one deadline for everything it reads.
// Each wait also watches the bridge's stop descriptor.
class ConnReader {
 public:
  ConnReader(int fd, int stop_fd, int timeout_ms)
      : fd_(fd), stop_fd_(stop_fd), deadline_(Clock::now() + std::chrono::milliseconds(timeout_ms)) {}

  // One line up to and including '\n' (which is removed), at most `max` bytes.
  ReadStatus read_line(size_t max, std::string& line) {
    size_t scanned = pos_;
    while (true) {
      size_t nl = buf_.find('\n', scanned);
      if (nl != std::string::npos) {
        if (nl - pos_ + 1 > max) return ReadStatus::TOO_LONG;
        line.assign(buf_, pos_, nl - pos_);
        pos_ = nl + 1;
        return ReadStatus::OK;
      }
      if (buf_.size() - pos_ >= max) return ReadStatus::TOO_LONG;
      scanned = buf_.size();
      ReadStatus s = fill();
      if (s != ReadStatus::OK) return s;
    }
  }

  // Exactly n bytes.
  ReadStatus read_exact(size_t n, std::string& out) {
    out.clear();
    out.reserve(n);
    size_t have = std::min(n, buf_.size() - pos_);
    out.append(buf_, pos_, have);
    pos_ += have;
    while (out.size() < n) {
      ReadStatus s = wait_readable();
      if (s != ReadStatus::OK) return s;
      size_t old = out.size();
      out.resize(n);
      ssize_t got = ::recv(fd_, out.data() + old, n - old, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        out.resize(old);
        continue;
      }
      if (got <= 0) {
        out.resize(old);
        return ReadStatus::CLOSED;
      }
      out.resize(old + static_cast<size_t>(got));
    }
    return ReadStatus::OK;
  }

 private:
  ReadStatus wait_readable() {
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return ReadStatus::TIMEOUT;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      int n = ::poll(fds, stop_fd_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ReadStatus::CLOSED;
      if (n == 0) return ReadStatus::TIMEOUT;
      if (stop_fd_ >= 0 && fds[1].revents) return ReadStatus::STOPPED;
      return ReadStatus::OK;
    }
  }

  ReadStatus fill() {
    if (pos_ > 0 && pos_ == buf_.size()) {
      buf_.clear();
      pos_ = 0;
    }
    while (true) {
      ReadStatus s = wait_readable();
      if (s != ReadStatus::OK) return s;
      char chunk[16384];
      ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return ReadStatus::CLOSED;
      buf_.append(chunk, static_cast<size_t>(got));
      return ReadStatus::OK;
    }
  }

  int fd_;
  int stop_fd_;
  Clock::time_point deadline_;
  std::string buf_;
  size_t pos_ = 0;
};

BridgeRefusal refusal(ReadStatus s, std::string origin = {}) {
  // Stopping the bridge closes the connection without an answer.
  if (s == ReadStatus::STOPPED) return {0, "", ""};
  return {400, "bad request", std::move(origin)};
}

}  // namespace

bool is_extension_origin(std::string_view value) {
  value = trim_ows(value);
  size_t sep = value.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view scheme = value.substr(0, sep);
  std::string_view id = value.substr(sep + 3);
  bool known = false;
  for (std::string_view s : kExtensionSchemes)
    if (iequals(scheme, s)) known = true;
  if (!known || id.empty() || id.size() > kMaxExtensionIdBytes) return false;
  for (char c : id)
    if (!is_id_char(c)) return false;
  return true;
}

bool is_bridge_host(std::string_view value, uint16_t port) {
  value = trim_ows(value);
  std::string suffix = ":" + std::to_string(port);
  if (!value.ends_with(suffix)) return false;
  std::string_view name = value.substr(0, value.size() - suffix.size());
  return name == "127.0.0.1" || iequals(name, "localhost");
}

std::optional<uint64_t> parse_content_length(std::string_view value) {
  value = trim_ows(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

void bridge_send(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::expected<BridgeRequest, BridgeRefusal> read_bridge_request(int fd,
                                                                const BridgeReadLimits& limits) {
  ConnReader in(fd, limits.stop_fd, limits.timeout_ms);
  const BridgeRefusal bad{400, "bad request", ""};

  std::string line;
  ReadStatus s = in.read_line(kBridgeMaxLineBytes, line);
  if (s != ReadStatus::OK) return std::unexpected(refusal(s));
  if (!is_valid_utf8(line)) return std::unexpected(bad);
  std::vector<std::string_view> words = split_words(line);
  if (words.size() < 2) return std::unexpected(bad);
  if (words[0] != "GET" && words[0] != "POST" && words[0] != "OPTIONS")
    return std::unexpected(bad);
  BridgeRequest req;
  req.method = words[0];
  req.path = words[1];

  std::optional<uint64_t> length;
  std::optional<std::string> origin;
  bool host_seen = false;
  bool host_ok = true;
  bool expect_continue = false;
  size_t lines = 0;
  while (true) {
    s = in.read_line(kBridgeMaxLineBytes, line);
    if (s != ReadStatus::OK) return std::unexpected(refusal(s));
    std::string_view h = trim_end_ascii_space(line);
    if (h.empty()) break;
    if (++lines > kBridgeMaxHeaderLines) return std::unexpected(bad);
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::unexpected(bad);
    for (char c : h.substr(0, colon))
      if (!is_token_char(c)) return std::unexpected(bad);
    std::string name = ascii_lower(h.substr(0, colon));
    std::string_view value = trim_ows(h.substr(colon + 1));
    if (name == "content-length") {
      // A later length replaces an earlier one.
      length = parse_content_length(value);
      if (!length) return std::unexpected(bad);
    } else if (name == "origin") {
      origin = std::string(value);  // a later origin decides again
    } else if (name == "host") {
      host_seen = true;
      if (!is_bridge_host(value, limits.port)) host_ok = false;
    } else if (name == "expect") {
      expect_continue = iequals(value, "100-continue");
    }
  }

  const BridgeRefusal forbidden{403, "forbidden", ""};
  if (!host_seen || !host_ok) return std::unexpected(forbidden);
  if (!origin || !is_extension_origin(*origin)) return std::unexpected(forbidden);
  req.origin = *origin;

  uint64_t n = length.value_or(0);
  if (n > kBridgeMaxBodyBytes) return std::unexpected(BridgeRefusal{413, "too large", req.origin});
  if (n > 0) {
    if (expect_continue) bridge_send(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    s = in.read_exact(static_cast<size_t>(n), req.body);
    if (s != ReadStatus::OK) return std::unexpected(refusal(s, req.origin));
    if (!is_valid_utf8(req.body)) return std::unexpected(BridgeRefusal{400, "bad request", req.origin});
  }
  return req;
}

}  // namespace vorn
