/*
 * Plain blocking socket helpers. loopback_exchange connects, sends the whole request, and collects
 * bytes until the server closes or stays quiet for timeout_ms; reply_status and reply_body then
 * slice that raw text.
 */
#include "tests/support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vorn::testing {

int loopback_connect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error rather than raise SIGPIPE.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string read_until_close(int fd, int timeout_ms) {
  std::string out;
  char buf[16384];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    // A timeout or poll error ends the read, and what arrived so far is returned.
    if (r <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string loopback_exchange(uint16_t port, std::string_view request, int timeout_ms) {
  int fd = loopback_connect(port);
  if (fd < 0) return {};
  send_all(fd, request);
  std::string reply = read_until_close(fd, timeout_ms);
  ::close(fd);
  return reply;
}

int reply_status(std::string_view reply) {
  // "HTTP/1.1 200" is 12 characters, with the status digits at offsets 9 to 11. Non-digits there
  // give atoi's 0.
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
  return std::atoi(std::string(reply.substr(9, 3)).c_str());
}

std::string reply_body(std::string_view reply) {
  size_t at = reply.find("\r\n\r\n");
  // With no blank line, the body is empty.
  return at == std::string_view::npos ? std::string() : std::string(reply.substr(at + 4));
}

}  // namespace vorn::testing
