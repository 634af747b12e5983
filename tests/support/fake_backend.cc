/*
 * Runs a loopback HTTP server on background threads. The constructor binds a kernel-chosen port
 * and starts serve, which polls the listening socket every 50 ms so that it notices stopping_, and
 * hands each accepted socket to a thread running handle. handle parses the request, records it
 * under mu_, and picks a reply from queued_ first, then from answers_, or else 404. It waits out
 * any delay on stop_cv_ and then writes one Connection: close reply. The destructor sets
 * stopping_, wakes the delayed handlers, and joins the accept thread before the connection
 * threads.
 */
#include "tests/support/fake_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/loopback_client.h"

namespace vorn::testing {
namespace {

// When a read pushes the buffer past 64 << 20 = 67108864 bytes, read_more reports failure, so
// handle stops reading.
constexpr size_t kMaxRequestBytes = 64 << 20;

// Statuses outside this list are sent with the phrase "Status"; the number is still correct.
std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Reads from the socket until `pred` says the data is complete, the peer
// closes or 5 s pass without data.
bool read_more(int fd, std::string& buf) {
  pollfd p{fd, POLLIN, 0};
  // Each call polls once: 5000 ms without data, or a poll error, counts as failure.
  if (::poll(&p, 1, 5000) <= 0) return false;
  char chunk[16384];
  ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buf.append(chunk, static_cast<size_t>(n));
  // The chunk is appended before the size check, so on overflow the buffer still holds everything
  // that was read.
  return buf.size() <= kMaxRequestBytes;
}

}  // namespace

// Lengths are compared first, so strncasecmp covers whole names only: "content-length" matches
// "Content-Length" but not "Content-Length2". The first match in sent order wins.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
  return "";
}

FakeBackend::FakeBackend() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back the one it chose.
  addr.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts only after port_ and the listening socket are ready.
  thread_ = std::thread([this] { serve(); });
}

// Setting stopping_ under mu_ makes the change visible both to serve's check and to the wait_for
// predicate in handle.
FakeBackend::~FakeBackend() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // Wakes any handler sleeping out a delay; it then returns without replying.
  stop_cv_.notify_all();
  // The accept thread is joined first. After it returns, nothing appends to connections_, so the
  // loop below joins a fixed set.
  thread_.join();
  for (std::thread& t : connections_) t.join();
  ::close(listen_fd_);
}

std::string FakeBackend::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Replaces any earlier standing reply for the same method and path.
void FakeBackend::answer(const std::string& method, const std::string& path, FakeReply reply) {
  std::lock_guard lock(mu_);
  answers_[{method, path}] = std::move(reply);
}

// Queued replies are consumed oldest first, one per matching request.
void FakeBackend::queue(const std::string& method, const std::string& path, FakeReply reply) {
  std::lock_guard lock(mu_);
  queued_[{method, path}].push_back(std::move(reply));
}

// Returns a copy taken under the lock, so the caller's list does not change while handlers keep
// recording.
std::vector<RecordedRequest> FakeBackend::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeBackend::clear_requests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

void FakeBackend::serve() {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms timeout bounds how long serve runs on after stopping_ is set.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Each connection on its own thread: a slow answer holds up no other.
    connections_.emplace_back([this, fd] {
      handle(fd);
      ::close(fd);
    });
  }
}

void FakeBackend::handle(int fd) {
  std::string buf;
  size_t head_end;
  // A peer that closes or stalls before the blank line ends the connection without a reply or a
  // record.
  while ((head_end = buf.find("\r\n\r\n")) == std::string::npos)
    if (!read_more(fd, buf)) return;
  RecordedRequest req;
  std::string head = buf.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  size_t sp1 = request_line.find(' ');
  // For "GET /a?b=1 HTTP/1.1": sp1 = 3, sp2 = 10, so the target is substr(4, 6) = "/a?b=1".
  size_t sp2 = request_line.find(' ', sp1 + 1);
  req.method = request_line.substr(0, sp1);
  req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    size_t colon = line.find(':');
    // Only leading spaces are stripped. A line without a colon is recorded whole as the name, with
    // an empty value.
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    req.headers.emplace_back(line.substr(0, colon), value);
    pos = end + 2;
  }
  size_t length = 0;
  // Without Content-Length, the length is 0 and no body is read or recorded.
  if (std::string cl = req.header("Content-Length"); !cl.empty()) length = std::stoul(cl);
  // Bytes read past the head are the start of the body.
  std::string body = buf.substr(head_end + 4);
  while (body.size() < length) {
    // A body cut short by timeout or close is recorded as far as it arrived.
    if (!read_more(fd, body)) break;
  }
  req.body = body.substr(0, length);

  FakeReply reply(404);
  // The query is dropped for lookup, so "/a?b=1" matches replies scripted for "/a".
  std::string path = req.target.substr(0, req.target.find('?'));
  {
    // unique_lock because wait_for must release the mutex while sleeping; other handlers and
    // scripting calls proceed during a delay.
    std::unique_lock lock(mu_);
    requests_.push_back(req);
    auto q = queued_.find({req.method, path});
    if (q != queued_.end() && !q->second.empty()) {
      reply = q->second.front();
      q->second.erase(q->second.begin());
    } else if (auto a = answers_.find({req.method, path}); a != answers_.end()) {
      reply = a->second;
    }
    // wait_for returns true only when stopping_ became true. The handler then returns without
    // sending, which cuts the delay short.
    if (reply.delay.count() > 0 &&
        stop_cv_.wait_for(lock, reply.delay, [this] { return stopping_; }))
      return;
  }
  // Content-Length comes from the body actually sent. Connection: close matches the
  // one-request-per-connection handling.
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                    "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                    "\r\nConnection: close\r\n";
  for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
  out += "\r\n" + reply.body;
  send_all(fd, out);
}

}  // namespace vorn::testing
