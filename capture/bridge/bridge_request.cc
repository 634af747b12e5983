/*
 * Reads an HTTP request from a bridge connection as its bytes arrive and decides whether to accept
 * it, with helpers that check the origin, host and length and that send replies. feed splits input
 * into lines ending at a line feed and hands them to take_line, which reads the request line and
 * then headers; an empty header line runs headers_done, which checks host, origin and size before
 * reading the body. Every refusal goes through refuse, which stops further feeding. end_of_input
 * refuses any request that is still incomplete.
 */
#include "capture/bridge/bridge_request.h"

#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "base/text/utf8.h"

namespace vorn {

namespace {

constexpr std::string_view kExtensionSchemes[] = {"chrome-extension", "moz-extension",
                                                  "safari-web-extension"};
constexpr size_t kMaxExtensionIdBytes = 64;

bool is_ows(char c) { return c == ' ' || c == '\t'; }

// Trims only spaces and tabs, so a carriage return stays part of the value.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
  return s;
}

// Also drops a carriage return, so a header line sent as "...\r\n" loses its "\r" after feed has
// removed the line feed.
std::string_view trim_end_ascii_space(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n' || s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

// The colon is not a token character, so a header name never contains one.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool iequals(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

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
    // Checks for overflow before multiplying: n*10+digit fits only if n is at most
    // (UINT64_MAX-digit)/10.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// Retries after EINTR and stops silently on an error or a zero write, so the caller cannot tell
// whether the send was partial; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void bridge_send(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

BridgeRequestReader::State BridgeRequestReader::refuse(int status, std::string_view text,
                                                       std::string origin) {
  refusal_ = BridgeRefusal{status, std::string(text), std::move(origin)};
  phase_ = Phase::END;
  return state_ = State::REFUSED;
}

BridgeRequestReader::State BridgeRequestReader::feed(std::string_view bytes) {
  while (state_ == State::MORE && !bytes.empty()) {
    if (phase_ == Phase::BODY) {
      // Takes only what the declared length still needs; any bytes after the body are dropped once
      // it returns DONE.
      size_t take = std::min<uint64_t>(bytes.size(), length_ - req_.body.size());
      req_.body.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (req_.body.size() < length_) return state_;
      if (!is_valid_utf8(req_.body)) return refuse(400, "bad request", req_.origin);
      phase_ = Phase::END;
      return state_ = State::DONE;
    }
    // A line ends at its line feed; it may be at most 8 KiB with it.
    size_t nl = bytes.find('\n');
    size_t take = nl == std::string_view::npos ? bytes.size() : nl + 1;
    // A line may be at most kBridgeMaxLineBytes including its line feed; without a line feed,
    // reaching that size is refused already, because the line feed would push it over.
    if (pending_.size() + take > kBridgeMaxLineBytes ||
        (nl == std::string_view::npos && pending_.size() + take >= kBridgeMaxLineBytes))
      return refuse(400, "bad request");
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (nl == std::string_view::npos) return state_;
    pending_.pop_back();
    std::string line = std::move(pending_);
    pending_.clear();
    // The return value is not needed here: a refusal sets state_, which ends the loop.
    take_line(line);
  }
  return state_;
}

BridgeRequestReader::State BridgeRequestReader::end_of_input() {
  if (state_ != State::MORE) return state_;
  return refuse(400, "bad request", phase_ == Phase::BODY ? req_.origin : "");
}

BridgeRequestReader::State BridgeRequestReader::take_line(std::string_view line) {
  if (phase_ == Phase::REQUEST_LINE) {
    if (!is_valid_utf8(line)) return refuse(400, "bad request");
    std::vector<std::string_view> words = split_words(line);
    // The path is the last required word; a version word may be missing, and extra words are
    // ignored.
    if (words.size() < 2) return refuse(400, "bad request");
    if (words[0] != "GET" && words[0] != "POST" && words[0] != "OPTIONS")
      return refuse(400, "bad request");
    req_.method = words[0];
    req_.path = words[1];
    phase_ = Phase::HEADERS;
    return state_;
  }
  std::string_view h = trim_end_ascii_space(line);
  if (h.empty()) return headers_done();
  // Only non-empty header lines count toward the limit.
  if (++header_lines_ > kBridgeMaxHeaderLines) return refuse(400, "bad request");
  size_t colon = h.find(':');
  if (colon == std::string_view::npos || colon == 0) return refuse(400, "bad request");
  for (char c : h.substr(0, colon))
    if (!is_token_char(c)) return refuse(400, "bad request");
  std::string name = ascii_lower(h.substr(0, colon));
  std::string_view value = trim_ows(h.substr(colon + 1));
  if (name == "content-length") {
    // A later length replaces an earlier one.
    std::optional<uint64_t> n = parse_content_length(value);
    if (!n) return refuse(400, "bad request");
    length_ = *n;
  } else if (name == "origin") {
    origin_ = std::string(value);  // a later origin decides again
    origin_seen_ = true;
  } else if (name == "host") {
    host_seen_ = true;
    // Once false it stays false, so one bad Host among several refuses the request.
    if (!is_bridge_host(value, port_)) host_ok_ = false;
  } else if (name == "expect") {
    expect_continue_ = iequals(value, "100-continue");
  }
  return state_;
}

BridgeRequestReader::State BridgeRequestReader::headers_done() {
  // These refusals carry no origin, because it has not passed the check yet.
  if (!host_seen_ || !host_ok_) return refuse(403, "forbidden");
  if (!origin_seen_ || !is_extension_origin(origin_)) return refuse(403, "forbidden");
  req_.origin = origin_;
  if (length_ > kBridgeMaxBodyBytes) return refuse(413, "too large", req_.origin);
  // With no body there is nothing more to read, so the request is complete here.
  if (length_ == 0) {
    phase_ = Phase::END;
    return state_ = State::DONE;
  }
  phase_ = Phase::BODY;
  return state_;
}

}  // namespace vorn
