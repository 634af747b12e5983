/*
 * Keeps a file beside a store that holds one check value per piece, behind a 64-byte header naming
 * the store file and its piece count. open checks that header and, when it names something else,
 * rebuilds the record under an exclusive non-blocking flock. read and note_whole then use
 * positioned I/O on the descriptor the object owns. note_whole reads the header again before
 * writing, so the slots of a record restarted for another file are left alone.
 */
#include "base/files/checked_pieces.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vorn {

namespace {

constexpr char kMagic[8] = {'V', 'O', 'R', 'N', 'C', 'H', 'K', '1'};

// Laid out as 8 marker bytes, the 48-byte CheckedFile and the piece count, and the assertion pins
// that total, so slot k lies at offset 64 + 8k.
struct Header {
  char magic[8];
  CheckedFile file;
  uint64_t pieces;
};
static_assert(sizeof(Header) == 64);

// Loops over short reads and EINTR, and end of file counts as failure, so a record cut short reads
// as false rather than as zeros.
bool pread_all(int fd, void* out, size_t n, off_t at) {
  char* p = static_cast<char*>(out);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
  return true;
}

bool pwrite_all(int fd, const void* data, size_t n, off_t at) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

// A header matches only when the marker, the whole file identity and the piece count all agree; a
// different count alone makes the record stale.
bool names(const Header& h, const CheckedFile& file, size_t pieces) {
  return std::memcmp(h.magic, kMagic, 8) == 0 && h.file == file && h.pieces == pieces;
}

}  // namespace

std::string checked_pieces_path(const std::string& store_path) { return store_path + ".checked"; }

CheckedPieces::~CheckedPieces() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<CheckedPieces> CheckedPieces::open(const std::string& store_path,
                                                   const CheckedFile& file, size_t pieces) {
  int fd = ::open(checked_pieces_path(store_path).c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  std::unique_ptr<CheckedPieces> out(new CheckedPieces());
  out->fd_ = fd;
  out->pieces_ = pieces;
  out->file_ = file;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // With 3 pieces the record needs 64 + 3·8 = 88 bytes, and a shorter file never fits.
  const size_t bytes = sizeof(Header) + pieces * sizeof(uint64_t);
  Header h{};
  bool fits = static_cast<size_t>(st.st_size) >= bytes && pread_all(fd, &h, sizeof h, 0) &&
              names(h, file, pieces);
  if (!fits) {
    // Started afresh by one process at a time; another doing it meanwhile
    // leaves it to that one (this process checks for itself).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return nullptr;
    // Checked again under the lock, because the process that held it may have just named this
    // file, which leaves nothing to rewrite.
    if (fstat(fd, &st) != 0) return nullptr;
    fits = static_cast<size_t>(st.st_size) >= bytes && pread_all(fd, &h, sizeof h, 0) &&
           names(h, file, pieces);
    if (!fits) {
      // The header goes first (so that nothing reads the old slots as this
      // file's), then the slots are cleared, then the header names the file.
      // The file only grows: a shorter one could be read short meanwhile.
      Header cleared{};
      std::vector<char> zeros(bytes - sizeof(Header), 0);
      Header named{};
      std::memcpy(named.magic, kMagic, 8);
      named.file = file;
      named.pieces = pieces;
      bool ok = pwrite_all(fd, &cleared, sizeof cleared, 0) &&
                (static_cast<size_t>(st.st_size) >= bytes || ftruncate(fd, bytes) == 0) &&
                pwrite_all(fd, zeros.data(), zeros.size(), sizeof(Header)) &&
                pwrite_all(fd, &named, sizeof named, 0);
      flock(fd, LOCK_UN);
      if (!ok) return nullptr;
    } else {
      flock(fd, LOCK_UN);
    }
  }
  return out;
}

bool CheckedPieces::read(size_t first, std::span<uint64_t> out) const {
  // Written as a subtraction so that first plus the size cannot overflow; with 10 pieces and first
  // 8, at most 2 slots are read.
  if (first > pieces_ || out.size() > pieces_ - first) return false;
  if (out.empty()) return true;
  return pread_all(fd_, out.data(), out.size() * sizeof(uint64_t),
                   static_cast<off_t>(sizeof(Header) + first * sizeof(uint64_t)));
}

void CheckedPieces::note_whole(size_t first, std::span<const uint64_t> sums) {
  if (first >= pieces_ || sums.empty()) return;
  Header h{};
  if (!pread_all(fd_, &h, sizeof h, 0) || !names(h, file_, pieces_)) return;
  size_t n = std::min(sums.size(), pieces_ - first);
  pwrite_all(fd_, sums.data(), n * sizeof(uint64_t),
             static_cast<off_t>(sizeof(Header) + first * sizeof(uint64_t)));
}

}  // namespace vorn
