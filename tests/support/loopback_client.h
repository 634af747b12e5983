// A bare HTTP client over loopback sockets, for talking to Vorn's servers in
// tests and benchmarks where a full client would hide what is on the wire
// (malformed requests, stalled clients, exact reply bytes).
// Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::testing {

// A connected socket to 127.0.0.1:port, or -1.
int loopback_connect(uint16_t port);

// Sends the bytes; false when the peer is gone.
bool send_all(int fd, std::string_view bytes);

// Reads until the peer closes or `timeout_ms` passes without data.
std::string read_until_close(int fd, int timeout_ms);

// Connects, sends the request, reads the whole reply and closes.
std::string loopback_exchange(uint16_t port, std::string_view request, int timeout_ms = 10000);

// The status code of a raw reply ("HTTP/1.1 200\r\n..." gives 200); 0 when none.
int reply_status(std::string_view reply);
// The body of a raw reply (after the blank line).
std::string reply_body(std::string_view reply);

}  // namespace vorn::testing
