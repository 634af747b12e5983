#include "base/files/shared_store.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/side_by_side.h"

namespace vorn {

namespace {

// 2: pieces of 4 KiB (1: 1 MiB).
constexpr uint32_t kFormat = 2;
constexpr size_t kPage = 4096;

struct Header {
  char kind[8];
  uint32_t format;
  uint32_t sections;
  int64_t stamp[SHARED_STORE_STAMP];
  uint64_t file_bytes;
  uint64_t body;  // where the body begins (a page boundary)
  uint64_t chunks;
  uint64_t header_sum;  // over this header (with this field 0) and the pieces' sums
  struct {
    uint64_t offset, bytes;
  } section[SHARED_STORE_SECTIONS];
};
static_assert(sizeof(Header) == 224);

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// ---- XXH64 ----
constexpr uint64_t P1 = 11400714785074694791ULL;
constexpr uint64_t P2 = 14029467366897019727ULL;
constexpr uint64_t P3 = 1609587929392839161ULL;
constexpr uint64_t P4 = 9650029242287828579ULL;
constexpr uint64_t P5 = 2870177450012600261ULL;

inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline uint64_t read64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t read32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t xround(uint64_t acc, uint64_t input) {
  acc += input * P2;
  acc = rotl(acc, 31);
  return acc * P1;
}
inline uint64_t xmerge(uint64_t acc, uint64_t val) {
  acc ^= xround(0, val);
  return acc * P1 + P4;
}

uint64_t header_sum(const Header& h, const uint64_t* sums) {
  Header copy = h;
  copy.header_sum = 0;
  uint64_t a = store_hash(&copy, sizeof copy);
  uint64_t b = store_hash(sums, h.chunks * sizeof(uint64_t));
  return a ^ rotl(b, 17) ^ (b >> 3);
}

std::mutex pause_mu;
std::function<void()> write_pause;

// Writes the body a buffer at a time, hashing each piece as it goes. Each
// write ends at a 2 MiB boundary of the file, so that the page cache can
// keep what it writes in large pages (it does when the filesystem allows
// that): a reader then maps the store in large pages, each first touched
// in one trap instead of 512.
class BodyWriter {
 public:
  static constexpr size_t kLarge = size_t{2} << 20;
  static_assert(kLarge % SHARED_STORE_CHUNK == 0);
  BodyWriter(int fd, size_t at)
      : fd_(fd), at_(at), buffer_(kLarge), limit_(kLarge - at % kLarge) {}

  bool put(const void* data, size_t n, const SharedStore* from = nullptr) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      size_t take = std::min(n, limit_ - used_);
      if (from) {
        if (!from->read(p, take, buffer_.data() + used_)) return false;
      } else {
        std::memcpy(buffer_.data() + used_, p, take);
      }
      used_ += take;
      p += take;
      n -= take;
      if (used_ == limit_ && !flush()) return false;
    }
    return true;
  }
  bool zeros(size_t n) {
    static const char kZeros[kPage] = {};
    while (n > 0) {
      size_t take = std::min(n, sizeof kZeros);
      if (!put(kZeros, take)) return false;
      n -= take;
    }
    return true;
  }
  bool finish() { return used_ == 0 || flush(); }
  std::vector<uint64_t>& sums() { return sums_; }

 private:
  // The body begins at a page boundary and every write but the last ends at
  // a 2 MiB one: each write holds whole pieces.
  bool flush() {
    for (size_t at = 0; at < used_; at += SHARED_STORE_CHUNK)
      sums_.push_back(store_hash(buffer_.data() + at, std::min(SHARED_STORE_CHUNK, used_ - at)));
    const char* p = buffer_.data();
    size_t n = used_;
    while (n > 0) {
      ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(at_));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += w;
      n -= static_cast<size_t>(w);
      at_ += static_cast<size_t>(w);
    }
    used_ = 0;
    limit_ = kLarge;
    return true;
  }

  int fd_;
  size_t at_;
  std::vector<char> buffer_;
  size_t limit_;
  size_t used_ = 0;
  std::vector<uint64_t> sums_;
};

bool pwrite_all(int fd, const void* data, size_t n, size_t at) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
    at += static_cast<size_t>(w);
  }
  return true;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// What names the file as it is now: the record beside it is about this, and
// a mapping is intact while it stays so.
CheckedFile file_identity(const struct stat& st, uint64_t header_sum) {
  return {static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
          header_sum};
}

// ---- reads that may meet a cut file ----
//
// A guard is a jump back into run_guarded, on the thread's own list of the
// guards it is inside (innermost first), with the bytes it covers. The
// handler is the process's one SIGBUS handler: a fault inside a guard's bytes
// on a thread inside that guard jumps back to it; any other is left to the
// handler that was there before (by default, the end of the process).

struct Guard {
  sigjmp_buf back;
  const char* from;
  const char* to;
  Guard* outer;
};

// Initial-exec: read from a signal handler, so never allocated lazily.
__attribute__((tls_model("initial-exec"))) thread_local Guard* t_guards = nullptr;

struct sigaction bus_before;
std::once_flag bus_installed;

void on_bus(int sig, siginfo_t* info, void* context) {
  const char* at = static_cast<const char*>(info->si_addr);
  if (info->si_code > 0) {
    for (Guard* g = t_guards; g; g = g->outer)
      if (at >= g->from && at < g->to) siglongjmp(g->back, 1);
  }
  if (bus_before.sa_flags & SA_SIGINFO) {
    if (bus_before.sa_sigaction) {
      bus_before.sa_sigaction(sig, info, context);
      return;
    }
  } else if (bus_before.sa_handler != SIG_DFL && bus_before.sa_handler != SIG_IGN) {
    bus_before.sa_handler(sig);
    return;
  }
  // As without this handler: a fault's read runs again and ends the process
  // with SIGBUS; a signal sent by someone is sent again.
  signal(SIGBUS, SIG_DFL);
  if (info->si_code <= 0) raise(SIGBUS);
}

void install_bus_handler() {
  std::call_once(bus_installed, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_bus;
    // Not blocked while handled: the jump back leaves the thread's signal
    // mask as it was, without saving and restoring it for every guard.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &bus_before);
  });
}

}  // namespace

uint64_t store_hash(const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const unsigned char* end = p + n;
  uint64_t h;
  if (n >= 32) {
    uint64_t v1 = P1 + P2, v2 = P2, v3 = 0, v4 = 0 - P1;
    const unsigned char* limit = end - 32;
    do {
      v1 = xround(v1, read64(p));
      v2 = xround(v2, read64(p + 8));
      v3 = xround(v3, read64(p + 16));
      v4 = xround(v4, read64(p + 24));
      p += 32;
    } while (p <= limit);
    h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    h = xmerge(h, v1);
    h = xmerge(h, v2);
    h = xmerge(h, v3);
    h = xmerge(h, v4);
  } else {
    h = P5;
  }
  h += static_cast<uint64_t>(n);
  while (end - p >= 8) {
    h ^= xround(0, read64(p));
    h = rotl(h, 27) * P1 + P4;
    p += 8;
  }
  if (end - p >= 4) {
    h ^= static_cast<uint64_t>(read32(p)) * P1;
    h = rotl(h, 23) * P2 + P3;
    p += 4;
  }
  while (p < end) {
    h ^= (*p) * P5;
    h = rotl(h, 11) * P1;
    p++;
  }
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

void set_store_write_pause(std::function<void()> pause) {
  std::lock_guard<std::mutex> lock(pause_mu);
  write_pause = std::move(pause);
}

SharedStore::~SharedStore() {
  if (map_) munmap(map_, bytes_);
  if (fd_ >= 0) ::close(fd_);
}

bool SharedStore::run_guarded(void (*work)(void*), void* arg) const {
  if (broken()) return false;
  // Inside work already guarded for this store (a scan checking each piece
  // it reads), that guard is enough: a cut ends the outer work, which has
  // no more to undo than this one. A guard for each conversation's pieces
  // added about a millisecond to a scan of 300,000 vectors.
  for (const Guard* g = t_guards; g; g = g->outer) {
    if (g->from == map_) {
      work(arg);
      return !broken();
    }
  }
  install_bus_handler();
  Guard guard;
  guard.from = static_cast<const char*>(map_);
  guard.to = guard.from + bytes_;
  guard.outer = t_guards;
  if (sigsetjmp(guard.back, 0) != 0) {
    // A read met the file cut: whatever the work was doing ends here.
    t_guards = guard.outer;
    broken_.store(true, std::memory_order_release);
    return false;
  }
  t_guards = &guard;
  work(arg);
  t_guards = guard.outer;
  return true;
}

bool SharedStore::intact() const {
  if (broken()) return false;
  struct stat st {};
  if (fstat(fd_, &st) == 0 && file_identity(st, mapped_.header_sum) == mapped_) return true;
  broken_.store(true, std::memory_order_release);
  return false;
}

bool SharedStore::read(const void* at, size_t n, void* out) const {
  if (!verify(at, n)) return false;
  auto copy = [&] { std::memcpy(out, at, n); };
  return guarded(copy) && intact();
}

bool SharedStore::verify_chunk(size_t k, bool* hashed, uint64_t noted) const {
  uint8_t state = checked_[k].load(std::memory_order_acquire);
  if (state == 0) {
    bool good = noted != 0 && noted == sums_[k];
    if (!good) {
      if (hashed) *hashed = true;
      hashed_.fetch_add(1, std::memory_order_relaxed);
      size_t from = body_ + k * SHARED_STORE_CHUNK;
      size_t n = std::min(SHARED_STORE_CHUNK, bytes_ - from);
      good = store_hash(static_cast<const char*>(map_) + from, n) == sums_[k];
    }
    state = good ? 1 : 2;
    checked_[k].store(state, std::memory_order_release);
  }
  return state == 1;
}

bool SharedStore::verify_chunks(size_t first, size_t last) const {
  // The pieces this call hashed and found whole, noted for the next process
  // in runs.
  size_t run = SIZE_MAX;
  auto note = [&](size_t end) {
    if (run != SIZE_MAX && record_) record_->note_whole(run, {sums_ + run, end - run});
    run = SIZE_MAX;
  };
  // What the record says of these pieces, read in stretches.
  constexpr size_t kStretch = 512;
  uint64_t noted[kStretch];
  size_t noted_from = SIZE_MAX;
  for (size_t k = first; k <= last; k++) {
    if (record_ && (noted_from == SIZE_MAX || k >= noted_from + kStretch)) {
      noted_from = k;
      size_t n = std::min(kStretch, last + 1 - k);
      // Read only where something is left to check (a warm scan finds every
      // piece checked already).
      bool unchecked = false;
      for (size_t i = k; i < k + n && !unchecked; i++)
        unchecked = checked_[i].load(std::memory_order_relaxed) == 0;
      if (!unchecked || !record_->read(k, std::span<uint64_t>(noted, n)))
        std::fill(noted, noted + n, 0);
    }
    bool hashed = false;
    if (!verify_chunk(k, &hashed, record_ ? noted[k - noted_from] : 0)) {
      note(k);
      return false;
    }
    if (hashed && run == SIZE_MAX) run = k;
    if (!hashed) note(k);
  }
  note(last + 1);
  return true;
}

bool SharedStore::verify(const void* at, size_t n) const {
  if (broken()) return false;
  if (n == 0) return true;
  const char* base = static_cast<const char*>(map_);
  const char* p = static_cast<const char*>(at);
  if (p < base + body_ || p + n > base + bytes_) return false;
  size_t first = static_cast<size_t>(p - base - body_) / SHARED_STORE_CHUNK;
  size_t last = static_cast<size_t>(p + n - 1 - base - body_) / SHARED_STORE_CHUNK;
  bool good = true;
  auto check = [&] { good = verify_chunks(first, last); };
  return guarded(check) && good;
}

const std::byte* SharedStore::read_checked(const void* at, size_t n, std::byte* buffer,
                                           size_t capacity) const {
  const char* base = static_cast<const char*>(map_);
  const char* p = static_cast<const char*>(at);
  if (fd_ < 0 || broken() || p < base + body_ || n > bytes_ || p + n > base + bytes_) return nullptr;
  // Nothing to read (an empty section, which may lie at the very end of the
  // file, past the last piece).
  if (n == 0) return intact() ? buffer : nullptr;
  size_t offset = static_cast<size_t>(p - base);
  size_t first = (offset - body_) / SHARED_STORE_CHUNK;
  size_t last = n == 0 ? first : (offset + n - 1 - body_) / SHARED_STORE_CHUNK;
  size_t from = body_ + first * SHARED_STORE_CHUNK;
  size_t to = std::min(bytes_, body_ + (last + 1) * SHARED_STORE_CHUNK);
  if (to - from > capacity) return nullptr;
  for (size_t done = 0; done < to - from;) {
    ssize_t r = ::pread(fd_, buffer + done, to - from - done, static_cast<off_t>(from + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return nullptr;
    done += static_cast<size_t>(r);
  }
  // Checked as verify_chunks checks the mapping, the bytes read standing in
  // for it; what is found whole is noted for the next process.
  constexpr size_t kOnStack = 512;
  uint64_t noted_here[kOnStack];
  std::vector<uint64_t> noted_far;
  std::span<uint64_t> noted(noted_here, std::min(kOnStack, last - first + 1));
  if (last - first + 1 > kOnStack) {
    noted_far.assign(last - first + 1, 0);
    noted = noted_far;
  }
  bool any_unchecked = false;
  for (size_t k = first; k <= last; k++)
    any_unchecked = any_unchecked || checked_[k].load(std::memory_order_acquire) == 0;
  if (!any_unchecked || !record_ || !record_->read(first, noted))
    std::fill(noted.begin(), noted.end(), 0);
  // The pieces' checks lie in the mapping: read under its guard.
  bool whole = true;
  auto check = [&] {
    size_t run = SIZE_MAX;
    auto note = [&](size_t end) {
      if (run != SIZE_MAX && record_) record_->note_whole(run, {sums_ + run, end - run});
      run = SIZE_MAX;
    };
    for (size_t k = first; k <= last && whole; k++) {
      uint8_t state = checked_[k].load(std::memory_order_acquire);
      bool hashed = false;
      if (state == 0) {
        bool good = noted[k - first] != 0 && noted[k - first] == sums_[k];
        if (!good) {
          hashed = true;
          hashed_.fetch_add(1, std::memory_order_relaxed);
          size_t at_piece = (k - first) * SHARED_STORE_CHUNK;
          size_t len = std::min(SHARED_STORE_CHUNK, to - from - at_piece);
          good = store_hash(buffer + at_piece, len) == sums_[k];
        }
        state = good ? 1 : 2;
        checked_[k].store(state, std::memory_order_release);
      }
      if (state != 1) {
        note(k);
        whole = false;
        break;
      }
      if (hashed && run == SIZE_MAX) run = k;
      if (!hashed) note(k);
    }
    if (whole) note(last + 1);
  };
  if (!guarded(check) || !whole || !intact()) return nullptr;
  return buffer + (offset - from);
}

void SharedStore::populate(size_t threads) const {
  // Each page is read, not only mapped: under a hypervisor that shadows the
  // page tables, the first read of a page in a process traps even when the
  // page is mapped already.
  threads = std::clamp<size_t>(threads, 1, 16);
  const size_t pages = (bytes_ + kPage - 1) / kPage;
  std::atomic<uint64_t> sink{0};
  auto part = [&](size_t t) {
    uint64_t sum = 0;
    auto touch = [&] {
      const volatile unsigned char* p = static_cast<const unsigned char*>(map_);
      for (size_t page = t; page < pages; page += threads) sum += p[page * kPage];
    };
    guarded(touch);
    sink.fetch_add(sum, std::memory_order_relaxed);
  };
  side_by_side(threads, part);
}

bool SharedStore::verify_all(size_t threads) const {
  threads = std::clamp<size_t>(threads, 1, 16);
  if (chunks_ < 8) threads = 1;
  std::atomic<bool> good{true};
  // Stretches of pieces side by side, so that each thread notes runs.
  constexpr size_t kStretch = 256;
  auto part = [&](size_t t) {
    auto check = [&] {
      for (size_t k = t * kStretch; k < chunks_ && good.load(std::memory_order_relaxed);
           k += threads * kStretch)
        if (!verify_chunks(k, std::min(chunks_, k + kStretch) - 1)) good = false;
    };
    if (!guarded(check)) good = false;
  };
  side_by_side(threads, part);
  return good;
}

std::shared_ptr<const SharedStore> open_shared_store(const std::string& path,
                                                     std::string_view kind) {
  if (kind.size() != 8) return nullptr;
  // Without O_NONBLOCK a FIFO put at the path would hold the open until some
  // program opened it for writing.
  Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (fd.fd < 0) return nullptr;
  struct stat st {};
  Header h{};
  if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) < sizeof(Header) ||
      pread(fd.fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h))
    return nullptr;
  size_t size = static_cast<size_t>(st.st_size);
  if (std::memcmp(h.kind, kind.data(), 8) != 0 || h.format != kFormat ||
      h.sections > SHARED_STORE_SECTIONS || h.file_bytes != size || h.body % kPage != 0 ||
      h.body > size || h.chunks != (size - h.body + SHARED_STORE_CHUNK - 1) / SHARED_STORE_CHUNK ||
      sizeof(Header) + h.chunks * sizeof(uint64_t) > h.body)
    return nullptr;
  for (uint32_t i = 0; i < h.sections; i++) {
    if (h.section[i].offset < h.body || h.section[i].offset > size ||
        h.section[i].bytes > size - h.section[i].offset)
      return nullptr;
  }
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.fd, 0);
  if (map == MAP_FAILED) return nullptr;
  madvise(map, size, MADV_HUGEPAGE);
  std::shared_ptr<SharedStore> store(new SharedStore());
  store->map_ = map;
  store->bytes_ = size;
  store->fd_ = std::exchange(fd.fd, -1);
  store->file_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  store->mapped_ = file_identity(st, h.header_sum);
  const char* bytes = static_cast<const char*>(map);
  store->sums_ = reinterpret_cast<const uint64_t*>(bytes + sizeof(Header));
  store->chunks_ = h.chunks;
  store->body_ = h.body;
  // The header is read again from the mapping: what is checked is what is used.
  Header mapped;
  bool same = false;
  auto check = [&] {
    std::memcpy(&mapped, bytes, sizeof mapped);
    same = std::memcmp(&mapped, &h, sizeof h) == 0 && header_sum(h, store->sums_) == h.header_sum;
  };
  if (!store->guarded(check) || !same || !store->intact()) return nullptr;
  std::copy(std::begin(h.stamp), std::end(h.stamp), store->stamp_.begin());
  for (uint32_t i = 0; i < h.sections; i++)
    store->sections_.push_back(
        {reinterpret_cast<const std::byte*>(bytes + h.section[i].offset), h.section[i].bytes});
  store->checked_ = std::make_unique<std::atomic<uint8_t>[]>(std::max<size_t>(h.chunks, 1));
  for (size_t k = 0; k < h.chunks; k++) store->checked_[k].store(0, std::memory_order_relaxed);
  store->record_ = CheckedPieces::open(path, store->mapped_, h.chunks);
  return store;
}

StoreWrite write_shared_store(const std::string& path, std::string_view kind,
                              const StoreStamp& stamp, std::span<const StoreSection> sections) {
  if (kind.size() != 8 || sections.size() > SHARED_STORE_SECTIONS) return StoreWrite::FAILED;
  // The lock is a file of its own that nobody renames or truncates: locking
  // the temporary file instead let a writer that opened it before another
  // renamed it into place lock the live store and truncate it under every
  // process mapping it.
  Fd lock{::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                 0600)};
  if (lock.fd < 0) return StoreWrite::FAILED;
  {
    std::function<void()> pause;
    {
      std::lock_guard<std::mutex> l(pause_mu);
      pause = write_pause;
    }
    if (pause) pause();
  }
  if (flock(lock.fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? StoreWrite::BUSY : StoreWrite::FAILED;
  // Under the lock the temporary name is this writer's alone: one left by a
  // writer that died is removed, and the new one is created exclusively.
  std::string temp = path + ".new";
  ::unlink(temp.c_str());
  Fd out{::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (out.fd < 0) return StoreWrite::FAILED;

  Header h{};
  std::memcpy(h.kind, kind.data(), 8);
  h.format = kFormat;
  h.sections = static_cast<uint32_t>(sections.size());
  std::copy(stamp.begin(), stamp.end(), std::begin(h.stamp));
  size_t body_bytes = 0;
  std::vector<size_t> sizes;
  for (const StoreSection& s : sections) {
    size_t n = 0;
    for (const StoreSection::Part& p : s.parts) n += p.bytes.size();
    sizes.push_back(n);
    body_bytes += round_up(n, kPage);
  }
  h.chunks = (body_bytes + SHARED_STORE_CHUNK - 1) / SHARED_STORE_CHUNK;
  h.body = round_up(sizeof(Header) + h.chunks * sizeof(uint64_t), kPage);
  h.file_bytes = h.body + body_bytes;
  size_t at = h.body;
  for (size_t i = 0; i < sections.size(); i++) {
    h.section[i] = {at, sizes[i]};
    at += round_up(sizes[i], kPage);
  }
  BodyWriter body(out.fd, h.body);
  bool ok = true;
  struct stat written {};
  for (size_t i = 0; ok && i < sections.size(); i++) {
    for (const StoreSection::Part& p : sections[i].parts)
      if (ok) ok = body.put(p.bytes.data(), p.bytes.size(), p.from);
    if (ok) ok = body.zeros(round_up(sizes[i], kPage) - sizes[i]);
  }
  ok = ok && body.finish() && body.sums().size() == h.chunks;
  if (ok) {
    h.header_sum = header_sum(h, body.sums().data());
    std::vector<char> head(h.body, 0);
    std::memcpy(head.data(), &h, sizeof h);
    // A store of empty sections has no pieces, and its sums no storage.
    if (h.chunks > 0)
      std::memcpy(head.data() + sizeof h, body.sums().data(), h.chunks * sizeof(uint64_t));
    ok = pwrite_all(out.fd, head.data(), head.size(), 0) && fdatasync(out.fd) == 0 &&
         fchmod(out.fd, 0600) == 0 && fstat(out.fd, &written) == 0 &&
         ::rename(temp.c_str(), path.c_str()) == 0;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return StoreWrite::FAILED;
  }
  // Every piece was hashed as it was written: the record says so, and no
  // reader hashes them again unless the file changes (its status-change
  // time, set by the rename, is part of what the record names). Only while
  // the file is still as written: another program that wrote into it once it
  // was in place, before its times were read here, would otherwise have its
  // bytes vouched for.
  struct stat st {};
  if (fstat(out.fd, &st) == 0 && st.st_size == written.st_size &&
      st.st_mtim.tv_sec == written.st_mtim.tv_sec &&
      st.st_mtim.tv_nsec == written.st_mtim.tv_nsec) {
    if (std::unique_ptr<CheckedPieces> record =
            CheckedPieces::open(path, file_identity(st, h.header_sum), h.chunks))
      record->note_whole(0, body.sums());
  }
  return StoreWrite::WRITTEN;
}

}  // namespace vorn
