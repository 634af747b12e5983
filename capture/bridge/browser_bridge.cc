#include "capture/bridge/browser_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/bridge/captured_page.h"
#include "base/clock.h"
#include "index/index_db.h"
#include "base/json_util.h"
#include "index/project_queries.h"
#include "index/settings.h"
#include "index/sources.h"

namespace vorn {

namespace {

constexpr int kListenBacklog = 128;
// Accepted connections waiting for a serving thread; past this the listener
// stops accepting and the kernel's backlog holds the rest.
constexpr size_t kMaxQueuedConnections = 256;
constexpr size_t kMaxSourceBytes = 39;
constexpr size_t kStandingInstructionLimit = 25;
// After a refusal the client may still be sending its body; reading a little
// of it before closing lets the reply arrive instead of a connection reset.
constexpr size_t kDrainBytes = 1 << 20;
constexpr int kDrainMs = 250;

std::string reply_bytes(int status, std::string_view type, std::string_view body,
                        std::string_view origin) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + "\r\nContent-Type: ";
  out += type;
  out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  // The origin is echoed only to an extension that passed the origin rule; a
  // refused caller gets no permission to read the reply.
  if (!origin.empty()) {
    out += "Access-Control-Allow-Origin: ";
    out += origin;
    out += "\r\n";
  }
  out += "Access-Control-Allow-Headers: Content-Type\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

void reply_text(int fd, int status, std::string_view text, std::string_view origin) {
  bridge_send(fd, reply_bytes(status, "text/plain", text, origin));
}

int64_t today() { return now_secs() / 86400; }

// The `source` member as the small routes read it: none when missing, empty or
// 40 bytes and more.
std::optional<std::string> short_source(std::string_view body) {
  std::optional<std::string> source = body_text_member(body, "source");
  if (!source || source->empty() || source->size() > kMaxSourceBytes) return std::nullopt;
  return source;
}

void answer_status(int fd, const BridgeRequest& req, std::optional<Db>& db, BridgeApp& app) {
  int64_t conversations = 0;
  int64_t rules = 0;
  if (db) {
    conversations = index_counts(*db).sessions;
    rules = app.count_standing_instructions(own_lines(*db), kStandingInstructionLimit);
  }
  std::string body = "{\"running\":true,\"conversations\":" + std::to_string(conversations) +
                     ",\"rules\":" + std::to_string(rules) + "}";
  bridge_send(fd, reply_bytes(200, "application/json", body, req.origin));
}

void answer_stale(const BridgeRequest& req, std::optional<Db>& db) {
  std::optional<std::string> source = short_source(req.body);
  if (source && db)
    settings_set(*db, "stale:" + unicode_lower(*source), std::to_string(today()));
}

void answer_opened(const BridgeRequest& req, std::optional<Db>& db, BridgeApp& app) {
  std::string source = short_source(req.body).value_or("your assistant");
  if (!db) return;
  int64_t n = index_counts(*db).sessions;
  if (n == 0) return;
  std::string key = "announced:" + unicode_lower(source);
  std::string day = std::to_string(today());
  // Requests are served side by side: the check and the mark are one write
  // transaction, so two calls on the same day post one notification.
  WriteTxn txn(*db);
  if (!txn.ok() || settings_get(*db, key) == day) return;
  if (!settings_set(*db, key, day) || !txn.commit()) return;
  app.notify(std::to_string(n) + " conversations Vorn can hand " + source,
             "Press \u2318\u21e7K to pick one.");
}

void answer_page(int fd, const BridgeRequest& req, BridgeApp& app) {
  std::optional<Incoming> page = parse_incoming(req.body);
  if (!page) return reply_text(fd, 400, "unparseable", req.origin);
  if (!save_captured_page(*page)) return reply_text(fd, 500, "could not save", req.origin);
  app.emit("captured", json_dump(json(page->title)));
  reply_text(fd, 200, "ok", req.origin);
}

// The contact record. Under a burst of requests every one of them would
// queue for the index's write lock to store the same second again; a value
// this bridge already stored is not written twice.
void record_contact(std::optional<Db>& db, std::atomic<int64_t>& last_written) {
  int64_t now = now_secs();
  if (!db || last_written.load() == now) return;
  if (settings_set(*db, "extension_seen", std::to_string(now))) last_written.store(now);
}

void handle_bridge_request(int fd, const BridgeRequest& req, BridgeApp& app,
                           std::atomic<int64_t>& seen_written) {
  // An index that cannot be opened only skips the writes.
  std::optional<Db> db = open_index();
  record_contact(db, seen_written);

  std::string_view path = req.path;
  if (req.method == "GET" && path.starts_with("/status")) return answer_status(fd, req, db, app);
  if (req.method != "POST" || path.size() < 5) return answer_page(fd, req, app);
  if (path.starts_with("/opened")) {
    answer_opened(req, db, app);
  } else if (path.starts_with("/open")) {
    app.expand_pill();
  } else if (path.starts_with("/stale")) {
    answer_stale(req, db);
  } else if (path.starts_with("/launch")) {
    std::string id = body_text_member(req.body, "id").value_or("");
    if (!app.open_assistant_site(id)) return reply_text(fd, 400, "unknown assistant", req.origin);
  } else if (path.starts_with("/backdrop")) {
    app.set_backdrop_shown(req.body.find("\"shown\":true") != std::string::npos);
  } else {
    return answer_page(fd, req, app);
  }
  reply_text(fd, 200, "ok", req.origin);
}

// Reads what the client still sends, for a short while, after the write side
// was shut.
void drain(int fd, int stop_fd) {
  ::shutdown(fd, SHUT_WR);
  size_t total = 0;
  char chunk[16384];
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
  while (total < kDrainBytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents) return;
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return;
    total += static_cast<size_t>(got);
  }
}

class BridgeServer final : public Bridge {
 public:
  BridgeServer(BridgeApp& app, const BridgeOptions& options, int listen_fd, int stop_r,
               int stop_w, uint16_t port)
      : app_(app), options_(options), listen_fd_(listen_fd), stop_r_(stop_r), stop_w_(stop_w),
        port_(port) {
    int n = options_.serving_threads < 1 ? 1 : options_.serving_threads;
    for (int i = 0; i < n; i++) servers_.emplace_back([this] { serve(); });
    listener_ = std::thread([this] { listen_loop(); });
  }

  ~BridgeServer() override { stop(); }

  uint16_t port() const override { return port_; }

  void stop() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
      stopping_ = true;
    }
    char b = 1;
    while (::write(stop_w_, &b, 1) < 0 && errno == EINTR) {
    }
    has_work_.notify_all();
    has_room_.notify_all();
    if (listener_.joinable()) listener_.join();
    for (std::thread& t : servers_)
      if (t.joinable()) t.join();
    for (int fd : queue_) ::close(fd);
    queue_.clear();
    ::close(listen_fd_);
    ::close(stop_r_);
    ::close(stop_w_);
  }

 private:
  void listen_loop() {
    while (true) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_r_, POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[1].revents) return;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors and the like: wait a moment rather than spin.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::unique_lock<std::mutex> lock(mu_);
      has_room_.wait(lock, [this] { return stopping_ || queue_.size() < kMaxQueuedConnections; });
      if (stopping_) {
        ::close(fd);
        return;
      }
      queue_.push_back(fd);
      has_work_.notify_one();
    }
  }

  void serve() {
    while (true) {
      int fd = -1;
      {
        std::unique_lock<std::mutex> lock(mu_);
        has_work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        fd = queue_.front();
        queue_.pop_front();
        has_room_.notify_one();
      }
      serve_connection(fd);
      ::close(fd);
    }
  }

  void serve_connection(int fd) {
    // Replies are small, but a client that never reads must not hold the
    // thread either.
    timeval tv{options_.read_timeout_ms / 1000, (options_.read_timeout_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    BridgeReadLimits limits{port_, options_.read_timeout_ms, stop_r_};
    std::expected<BridgeRequest, BridgeRefusal> req = read_bridge_request(fd, limits);
    if (!req) {
      if (req.error().status == 0) return;
      reply_text(fd, req.error().status, req.error().text, req.error().origin);
      drain(fd, stop_r_);
      return;
    }
    handle_bridge_request(fd, *req, app_, seen_written_);
  }

  BridgeApp& app_;
  BridgeOptions options_;
  int listen_fd_;
  int stop_r_;
  int stop_w_;
  uint16_t port_;
  std::mutex mu_;
  std::condition_variable has_work_;
  std::condition_variable has_room_;
  std::deque<int> queue_;
  bool stopping_ = false;
  std::atomic<int64_t> seen_written_ = -1;
  std::thread listener_;
  std::vector<std::thread> servers_;
};

}  // namespace

std::optional<std::string> body_text_member(std::string_view body, std::string_view name) {
  std::string marker = "\"" + std::string(name) + "\":\"";
  size_t at = body.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + marker.size();
  size_t end = body.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(body.substr(start, end - start));
}

std::expected<std::unique_ptr<Bridge>, std::string> spawn_bridge(BridgeApp& app,
                                                                 const BridgeOptions& options) {
  std::string where = "127.0.0.1:" + std::to_string(options.port);
  auto failed = [&](const char* what) {
    return std::unexpected("the bridge cannot " + std::string(what) + " " + where + ": " +
                           std::strerror(errno));
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("open a socket for");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    auto err = failed("listen on");
    ::close(fd);
    return err;
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    auto err = failed("read the address of");
    ::close(fd);
    return err;
  }
  int stop_pipe[2];
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {
    auto err = failed("make a stop pipe for");
    ::close(fd);
    return err;
  }
  return std::make_unique<BridgeServer>(app, options, fd, stop_pipe[0], stop_pipe[1],
                                        ntohs(addr.sin_port));
}

}  // namespace vorn
