// Reading one request of the browser-extension bridge from the bytes of a
// connection as they arrive, and the rules that decide who may talk to it:
// only a browser extension (its Origin header names an extension scheme and
// nothing else) reaching the loopback address on the bridge's own port (its
// Host header), so a web page, even one whose name resolves to 127.0.0.1, is
// refused.
//
// Reading is bounded: a request line and header lines of at most 8 KiB, at
// most 100 header lines, a body of at most 8 MiB refused from its declared
// length before any of it is read. The reader never waits: the bridge's event
// loop feeds it what each read of the socket gives, and keeps the deadline.
// A reader belongs to one connection; the free functions are thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

inline constexpr size_t kBridgeMaxBodyBytes = 8 * 1024 * 1024;
inline constexpr size_t kBridgeMaxLineBytes = 8192;
inline constexpr size_t kBridgeMaxHeaderLines = 100;

struct BridgeRequest {
  std::string method;  // "GET", "POST" or "OPTIONS"
  std::string path;    // as sent
  std::string origin;  // the allowed extension origin, exactly as sent (echoed back)
  std::string body;    // valid UTF-8
};

// A request refused before it was routed: the status and the reply text, and
// the origin to echo when the request came from an extension.
struct BridgeRefusal {
  int status = 400;
  std::string text;
  std::string origin;
};

// One request read from the bytes of a connection, fed as they arrive. The
// refusals: 400 "bad request" (malformed, over a header cap, short or
// non-UTF-8 body), 403 "forbidden" (wrong Host or no extension origin), 413
// "too large" (declared body over 8 MiB, nothing of it read).
class BridgeRequestReader {
 public:
  enum class State {
    MORE,     // the request is not whole yet
    DONE,     // the request is whole: request()
    REFUSED,  // refusal()
  };

  // `port` is the port the Host header must name.
  explicit BridgeRequestReader(uint16_t port) : port_(port) {}

  // Takes the next bytes read from the connection. Bytes after a whole
  // request are ignored.
  State feed(std::string_view bytes);
  // The client sent all it will: a request not yet whole is a bad request.
  State end_of_input();
  State state() const { return state_; }

  // Once the headers are read: the declared body length, and whether the
  // client waits for "100 Continue" before sending the body.
  bool headers_read() const { return phase_ == Phase::BODY || phase_ == Phase::END; }
  uint64_t body_length() const { return length_; }
  bool wants_continue() const { return expect_continue_ && length_ > 0; }

  BridgeRequest& request() { return req_; }
  const BridgeRefusal& refusal() const { return refusal_; }
  // The origin to echo in a refusal made now (the deadline passed): the
  // request's once its headers were accepted.
  std::string origin_for_refusal() const { return headers_read() ? req_.origin : ""; }

 private:
  enum class Phase { REQUEST_LINE, HEADERS, BODY, END };
  State refuse(int status, std::string_view text, std::string origin = {});
  State take_line(std::string_view line);
  State headers_done();

  uint16_t port_;
  Phase phase_ = Phase::REQUEST_LINE;
  State state_ = State::MORE;
  std::string pending_;  // the unfinished line
  BridgeRequest req_;
  BridgeRefusal refusal_;
  uint64_t length_ = 0;
  bool origin_seen_ = false;
  std::string origin_;
  bool host_seen_ = false;
  bool host_ok_ = true;
  bool expect_continue_ = false;
  size_t header_lines_ = 0;
};

// Whether an Origin header value is exactly "<scheme>://<id>": the scheme
// "chrome-extension", "moz-extension" or "safari-web-extension" in any case,
// the id one to 64 ASCII letters, digits or hyphens, nothing after it.
bool is_extension_origin(std::string_view value);

// Whether a Host header value names the loopback bridge: "127.0.0.1:<port>"
// or "localhost:<port>" (any case).
bool is_bridge_host(std::string_view value, uint16_t port);

// A Content-Length value: decimal digits with an optional leading "+", white
// space around it allowed; none when empty, malformed or over 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view value);

// Writes a whole reply on a blocking socket, ignoring failures (the peer may
// be gone); never raises SIGPIPE.
void bridge_send(int fd, std::string_view bytes);

}  // namespace vorn
