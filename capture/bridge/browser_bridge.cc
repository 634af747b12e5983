#include "capture/bridge/browser_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/json/json_util.h"
#include "capture/bridge/captured_page.h"
#include "index/index_db.h"
#include "index/project_queries.h"
#include "index/settings.h"
#include "index/sources.h"

namespace vorn {

namespace {

constexpr int kListenBacklog = 128;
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

using Clock = std::chrono::steady_clock;

// Body bytes that requests being read and answered may hold at once. A
// request whose declared body would go past it is not read further until
// others are answered (8 bodies of the largest size fit).
constexpr uint64_t kBodyBudgetBytes = 64 * 1024 * 1024;
// What one wake of the loop reads from one connection before turning to the
// others.
constexpr size_t kReadChunkBytes = 64 * 1024;
constexpr size_t kReadsPerWake = 4;

// How many connections may be open at once: half the descriptors the process
// may hold, within bounds.
size_t connection_cap(int asked) {
  if (asked > 0) return static_cast<size_t>(asked);
  rlimit rl{};
  rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 ? rl.rlim_cur : 1024;
  if (soft == RLIM_INFINITY) soft = 8192;
  return std::clamp<size_t>(static_cast<size_t>(soft / 2), 64, 4096);
}

void set_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// One event loop reads every connection's request without waiting on any of
// them; only a whole, accepted request is handed to a serving thread, so a
// client that connects and stalls (or trickles) holds a descriptor and a few
// bytes until its deadline, never a thread. Refusals, deadlines and the short
// drain after a refusal are handled by the loop too.
class BridgeServer final : public Bridge {
 public:
  BridgeServer(BridgeApp& app, const BridgeOptions& options, int listen_fd, int epoll_fd,
               int stop_r, int stop_w, int wake_r, int wake_w, uint16_t port)
      : app_(app), options_(options), listen_fd_(listen_fd), epoll_fd_(epoll_fd),
        stop_r_(stop_r), stop_w_(stop_w), wake_r_(wake_r), wake_w_(wake_w), port_(port),
        max_connections_(connection_cap(options.max_connections)) {
    int n = options_.serving_threads < 1 ? 1 : options_.serving_threads;
    for (int i = 0; i < n; i++) servers_.emplace_back([this] { serve(); });
    loop_ = std::thread([this] { run_loop(); });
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
    if (loop_.joinable()) loop_.join();
    for (std::thread& t : servers_)
      if (t.joinable()) t.join();
    for (auto& [fd, c] : conns_) ::close(fd);
    conns_.clear();
    for (Job& j : jobs_) ::close(j.fd);
    jobs_.clear();
    for (int fd : {listen_fd_, epoll_fd_, stop_r_, stop_w_, wake_r_, wake_w_}) ::close(fd);
  }

 private:
  struct Conn {
    explicit Conn(uint16_t port) : reader(port) {}
    BridgeRequestReader reader;
    Clock::time_point deadline;
    bool draining = false;  // refused: reading what the client still sends
    size_t drained = 0;
    bool counted = false;   // its body is counted against the budget
    bool waiting = false;   // not read until the budget has room for its body
  };

  struct Job {
    int fd = -1;
    BridgeRequest req;
    uint64_t counted = 0;
  };

  // ---- the loop ----

  void run_loop() {
    epoll_event events[64];
    while (true) {
      int n = ::epoll_wait(epoll_fd_, events, 64, next_timeout_ms());
      if (n < 0 && errno != EINTR) return;
      for (int i = 0; i < n; i++) {
        int fd = events[i].data.fd;
        if (fd == stop_r_) return;
        if (fd == listen_fd_) {
          accept_all();
        } else if (fd == wake_r_) {
          char buf[256];
          while (::read(wake_r_, buf, sizeof buf) > 0) {
          }
          resume_waiting();
        } else {
          on_readable(fd);
        }
      }
      expire(Clock::now());
    }
  }

  int next_timeout_ms() const {
    if (deadlines_.empty()) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadlines_.begin()->first -
                                                              Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60000));
  }

  void set_deadline(int fd, Conn& c, Clock::time_point at) {
    deadlines_.erase({c.deadline, fd});
    c.deadline = at;
    deadlines_.insert({at, fd});
  }

  void accept_all() {
    while (true) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        if ((errno == EMFILE || errno == ENFILE) && !deadlines_.empty()) {
          close_conn(deadlines_.begin()->second);  // the oldest makes room
          continue;
        }
        // Out of descriptors with nothing to close, or nothing more to accept.
        if (errno != EAGAIN && errno != ECONNABORTED)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      }
      // At the cap the connection closest to its deadline (the one that has
      // taken longest) gives way: a flood of stalled clients cannot keep a
      // new one out.
      if (conns_.size() >= max_connections_ && !deadlines_.empty())
        close_conn(deadlines_.begin()->second);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        continue;
      }
      Conn& c = conns_.emplace(fd, Conn(port_)).first->second;
      c.deadline = Clock::now() + std::chrono::milliseconds(options_.read_timeout_ms);
      deadlines_.insert({c.deadline, fd});
    }
  }

  void on_readable(int fd) {
    auto it = conns_.find(fd);
    if (it == conns_.end()) return;
    Conn& c = it->second;
    for (size_t reads = 0; reads < kReadsPerWake; reads++) {
      ssize_t got = ::recv(fd, chunk_, sizeof chunk_, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got < 0 || (got == 0 && c.draining)) return close_conn(fd);
      if (c.draining) {
        c.drained += static_cast<size_t>(got);
        if (c.drained >= kDrainBytes) return close_conn(fd);
        continue;
      }
      BridgeRequestReader::State state =
          got == 0 ? c.reader.end_of_input()
                   : c.reader.feed(std::string_view(chunk_, static_cast<size_t>(got)));
      if (state == BridgeRequestReader::State::MORE && c.reader.headers_read() && !c.counted &&
          !c.waiting)
        body_announced(fd, c);
      if (state == BridgeRequestReader::State::DONE) return dispatch(fd, c);
      if (state == BridgeRequestReader::State::REFUSED) return refuse(fd, c, c.reader.refusal());
      if (c.waiting) return;
    }
  }

  // The headers are read and a body follows: count it against the budget, or
  // stop reading this connection until there is room.
  void body_announced(int fd, Conn& c) {
    if (!take_budget(c.reader.body_length())) {
      c.waiting = true;
      waiting_.push_back(fd);
      epoll_event ev{};
      ev.data.fd = fd;
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
      return;
    }
    c.counted = true;
    // The client waits for this before it sends the body.
    if (c.reader.wants_continue())
      ::send(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  bool take_budget(uint64_t n) {
    uint64_t used = budget_used_.load();
    if (used > 0 && used + n > kBodyBudgetBytes) return false;
    budget_used_ += n;
    return true;
  }

  void give_budget(uint64_t n) { budget_used_ -= n; }

  void resume_waiting() {
    while (!waiting_.empty()) {
      int fd = waiting_.front();
      auto it = conns_.find(fd);
      if (it == conns_.end() || !it->second.waiting) {
        waiting_.pop_front();
        continue;
      }
      Conn& c = it->second;
      if (!take_budget(c.reader.body_length())) return;
      waiting_.pop_front();
      c.waiting = false;
      c.counted = true;
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
      if (c.reader.wants_continue())
        ::send(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }

  // A whole request goes to a serving thread, with its socket made blocking
  // again for the reply.
  void dispatch(int fd, Conn& c) {
    Job job{fd, std::move(c.reader.request()), c.counted ? c.reader.body_length() : 0};
    c.counted = false;
    forget(fd, c);
    set_blocking(fd);
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(std::move(job));
    }
    has_work_.notify_one();
  }

  // Answers a refusal at once (a reply this small always fits the socket's
  // empty send buffer), then reads what the client still sends for a short
  // while, so the reply arrives instead of a connection reset.
  void refuse(int fd, Conn& c, const BridgeRefusal& r) {
    if (c.counted) give_budget(c.reader.body_length());
    c.counted = false;
    std::string bytes = reply_bytes(r.status, "text/plain", r.text, r.origin);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    c.draining = true;
    if (c.waiting) {
      c.waiting = false;
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
    }
    set_deadline(fd, c, Clock::now() + std::chrono::milliseconds(kDrainMs));
  }

  void expire(Clock::time_point now) {
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      int fd = deadlines_.begin()->second;
      Conn& c = conns_.at(fd);
      if (c.draining) {
        close_conn(fd);
      } else {
        // Stalled or trickling past its deadline.
        refuse(fd, c, BridgeRefusal{400, "bad request", c.reader.origin_for_refusal()});
      }
    }
  }

  // Drops the connection from the loop (its descriptor stays open).
  void forget(int fd, Conn& c) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    deadlines_.erase({c.deadline, fd});
    if (c.counted) give_budget(c.reader.body_length());
    conns_.erase(fd);
  }

  void close_conn(int fd) {
    auto it = conns_.find(fd);
    if (it == conns_.end()) return;
    forget(fd, it->second);
    ::close(fd);
    if (!waiting_.empty()) resume_waiting();
  }

  // ---- the serving threads ----

  void serve() {
    while (true) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        has_work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Replies are small, but a client that never reads must not hold the
      // thread either.
      timeval tv{options_.read_timeout_ms / 1000, (options_.read_timeout_ms % 1000) * 1000};
      ::setsockopt(job.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      handle_bridge_request(job.fd, job.req, app_, seen_written_);
      ::close(job.fd);
      if (job.counted > 0) {
        job.req.body = std::string();
        give_budget(job.counted);
        char b = 1;
        (void)!::write(wake_w_, &b, 1);  // the loop may resume a waiting body
      }
    }
  }

  BridgeApp& app_;
  BridgeOptions options_;
  int listen_fd_;
  int epoll_fd_;
  int stop_r_;
  int stop_w_;
  int wake_r_;
  int wake_w_;
  uint16_t port_;
  size_t max_connections_;

  // The loop's own state.
  std::unordered_map<int, Conn> conns_;
  std::set<std::pair<Clock::time_point, int>> deadlines_;
  std::deque<int> waiting_;
  char chunk_[kReadChunkBytes];

  std::atomic<uint64_t> budget_used_ = 0;
  std::mutex mu_;
  std::condition_variable has_work_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::atomic<int64_t> seen_written_ = -1;
  std::thread loop_;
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
  int wake_pipe[2];
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    auto err = failed("make a wake pipe for");
    for (int f : {fd, stop_pipe[0], stop_pipe[1]}) ::close(f);
    return err;
  }
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  bool watched = ep >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
  for (int watched_fd : {fd, stop_pipe[0], wake_pipe[0]}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = watched_fd;
    watched = watched && ::epoll_ctl(ep, EPOLL_CTL_ADD, watched_fd, &ev) == 0;
  }
  if (!watched) {
    auto err = failed("watch connections on");
    for (int f : {fd, stop_pipe[0], stop_pipe[1], wake_pipe[0], wake_pipe[1], ep})
      if (f >= 0) ::close(f);
    return err;
  }
  return std::make_unique<BridgeServer>(app, options, fd, ep, stop_pipe[0], stop_pipe[1],
                                        wake_pipe[0], wake_pipe[1], ntohs(addr.sin_port));
}

}  // namespace vorn
