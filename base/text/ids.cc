/*
 * Reads 16 random bytes from /dev/urandom, writes bytes as lower-case hex, checks six-character
 * team codes and strips hyphens at both ends; the functions keep no state.
 */
#include "base/text/ids.h"

#include "base/text/utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vorn {

std::optional<std::array<uint8_t, 16>> random_bytes() {
  int fd;
  do {
    // Opening is retried only when a signal interrupts it; any other failure gives none.
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::array<uint8_t, 16> out{};
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    // A read may return fewer bytes than asked, so filling resumes at got; an interrupted read is
    // retried, while an error or end of file closes the descriptor and gives none.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  return out;
}

std::string hex_lower(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; i++) {
    s.push_back(kDigits[bytes[i] >> 4]);
    s.push_back(kDigits[bytes[i] & 15]);
  }
  return s;
}

bool is_team_code(std::string_view text) {
  std::string_view t = trim_unicode(text);
  // The size is in bytes, so six characters with any non-ASCII among them fail here.
  if (t.size() != 6) return false;
  static constexpr std::string_view kAlphabet = "bcdfghjkmnpqrstvwxyz23456789";
  for (char c : t) {
    // Only ASCII capitals are folded; any other byte is looked up as it stands.
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (kAlphabet.find(lower) == std::string_view::npos) return false;
  }
  return true;
}

std::string trim_hyphens(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == '-') b++;
  while (e > b && text[e - 1] == '-') e--;
  return std::string(text.substr(b, e - b));
}

}  // namespace vorn
