// The browser-extension bridge: a small HTTP/1.1 server on 127.0.0.1:17872
// through which the browser extension reports that it is alive (every
// accepted request sets `extension_seen`), asks for the status
// (GET "/status"), opens the pill ("/open"), shows or hides the backdrop
// ("/backdrop"), opens an assistant's site ("/launch"), reports a stale site
// ("/stale") or an opened page ("/opened", one notification per source a day),
// and posts captured pages (any other path), each saved as a Markdown file in
// the `captured` folder and announced with the event "captured". One request
// per connection; every reply closes it. The wire protocol is described in
// doc/bridge_protocol.md.
//
// One thread runs an event loop that accepts connections and reads their
// requests without waiting on any one of them; a whole, accepted request is
// handed to one of a few serving threads. So a client that connects and
// stalls holds a descriptor until its deadline, never a thread, and never
// holds up another client. Each request that touches the index opens its own
// connection. Bridge's methods are thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture/bridge/bridge_app.h"
#include "capture/bridge/bridge_request.h"

namespace vorn {

inline constexpr uint16_t kBridgePort = 17872;

struct BridgeOptions {
  uint16_t port = kBridgePort;  // 0: any free port (tests)
  int read_timeout_ms = 5000;   // for reading one whole request, from its connection
  int serving_threads = 8;      // answering whole requests
  // Connections open at once; at the cap the one closest to its deadline is
  // closed for a new one. 0: half the process's descriptor limit (64 to 4096).
  int max_connections = 0;
};

class Bridge {
 public:
  virtual ~Bridge() = default;
  // The port it listens on (the chosen one when asked for port 0).
  virtual uint16_t port() const = 0;
  // Stops accepting, drops requests still being read, waits for requests
  // being answered and joins the threads. Also done by the destructor.
  virtual void stop() = 0;
};

// Opens the listener on 127.0.0.1 (address reuse, close-on-exec, backlog 128)
// and starts serving on threads of its own; returns at once. When the port
// cannot be had (another program holds it, for instance) the error says so and
// nothing runs: the caller reports it and goes on without the bridge. `app`
// must outlive the returned bridge.
std::expected<std::unique_ptr<Bridge>, std::string> spawn_bridge(BridgeApp& app,
                                                                 const BridgeOptions& options = {});

// The value of `"<name>":"` in a body up to the next double quote, without a
// JSON parse and without decoding escapes; none when the marker or the closing
// quote is missing. The routes "/stale", "/opened" and "/launch" read their
// one member this way.
std::optional<std::string> body_text_member(std::string_view body, std::string_view name);

}  // namespace vorn
