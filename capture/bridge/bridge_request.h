// Reading one request of the browser-extension bridge from a connected
// socket, and the rules that decide who may talk to it: only a browser
// extension (its Origin header names an extension scheme and nothing else)
// reaching the loopback address on the bridge's own port (its Host header), so
// a web page, even one whose name resolves to 127.0.0.1, is refused.
//
// Reading is bounded: a request line and header lines of at most 8 KiB, at
// most 100 header lines, a body of at most 8 MiB refused from its declared
// length before any of it is read, and one deadline for the whole request, so
// a client that stalls is dropped instead of holding a serving thread.
// Thread-safe: no shared state.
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

struct BridgeReadLimits {
  uint16_t port = 0;           // the port the Host header must name
  int timeout_ms = 5000;       // for the whole request, from the first byte read
  int stop_fd = -1;            // readable when the bridge stops: reading gives up
};

// Reads one request and checks it: request line (method "GET", "POST" or
// "OPTIONS", a path), headers, Host, Origin, body length, body. Answers
// "100 Continue" on the socket when the client waits for it. The refusals:
// 400 "bad request" (malformed, over a header cap, short or non-UTF-8 body,
// stalled past the deadline), 403 "forbidden" (wrong Host or no extension
// origin), 413 "too large" (declared body over 8 MiB, nothing of it read).
std::expected<BridgeRequest, BridgeRefusal> read_bridge_request(int fd,
                                                                const BridgeReadLimits& limits);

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

// Writes a whole reply, ignoring failures (the peer may be gone); never raises
// SIGPIPE.
void bridge_send(int fd, std::string_view bytes);

}  // namespace vorn
