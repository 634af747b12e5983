// A read-only file that many processes map at once: a cache kept beside an
// index, made by whichever process finds it missing or stale.
//
// Made in sections, each from a page boundary, under a header that names what
// the file holds (an eight-byte kind), the state it was made from (a few
// numbers the maker chooses, its "stamp") and a check of every byte: a 64-bit
// hash of each page-sized piece of the body, and one of the header with those
// hashes. The header's check is verified when the file is opened; the body's
// pieces when a reader first reads them (verify, verify_all), so a process
// that reads little of a large file (one project's conversations, spread
// over all of it) checks, and brings into memory, little more than it reads.
//
// The file's pages are kept in the page cache in large pages where the
// system allows it (the writer writes whole 2 MiB stretches of the file, and
// readers map it asking for large pages): each small page's first touch in a
// process traps under some hypervisors, which made the first scan of a large
// store cost several times the scan.
//
// A file is never written where it lies. The writer takes a lock file that is
// never renamed or truncated (one writer at a time; a second one gives up at
// once), creates the new file under a temporary name that no other file has
// (exclusively), writes and syncs it, and renames it over the old one. A
// mapping of the old file stays valid after the rename.
//
// Thread-safe: a SharedStore is immutable once opened except for the record
// of what has been verified, which is atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/checked_pieces.h"

namespace vorn {

inline constexpr size_t SHARED_STORE_SECTIONS = 8;
inline constexpr size_t SHARED_STORE_STAMP = 6;
inline constexpr size_t SHARED_STORE_CHUNK = size_t{1} << 12;

// One section's bytes, as given to the writer: the parts are written one
// after the other.
struct StoreSection {
  std::vector<std::span<const std::byte>> parts;
  template <typename T>
  void add(std::span<const T> items) {
    parts.push_back(std::as_bytes(items));
  }
  void add(std::string_view bytes) {
    parts.push_back(std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
  }
};

using StoreStamp = std::array<int64_t, SHARED_STORE_STAMP>;

class SharedStore {
 public:
  ~SharedStore();
  SharedStore(const SharedStore&) = delete;
  SharedStore& operator=(const SharedStore&) = delete;

  const StoreStamp& stamp() const { return stamp_; }
  size_t sections() const { return sections_.size(); }
  // Section i's bytes (unverified until verify() says so).
  std::span<const std::byte> section(size_t i) const { return sections_.at(i); }
  template <typename T>
  std::span<const T> section_as(size_t i) const {
    std::span<const std::byte> s = section(i);
    return {reinterpret_cast<const T*>(s.data()), s.size() / sizeof(T)};
  }
  const void* map() const { return map_; }
  size_t bytes() const { return bytes_; }

  // Whether the bytes [at, at + n) of the mapping hold what the writer wrote;
  // each piece is checked once in the life of this object. Reads every byte
  // it checks, so it also brings those pages in.
  bool verify(const void* at, size_t n) const;
  // verify over the whole body, on up to `threads` threads.
  bool verify_all(size_t threads = 1) const;
  // Reads [at, at + n) of the file (`at` a pointer into the mapping, as
  // section() gives) with the system's reads into `buffer`, not through the
  // mapping: the pieces it lies in are read whole and checked as verify()
  // checks them. A pointer to the bytes asked for within `buffer`; null when
  // a piece fails its check, the file cannot be read that far, or `capacity`
  // is less than read_room(n). Nothing enters this process's page tables: a
  // process that reads a part of a large store once (a prompt hook reading
  // one project) neither traps on each page nor keeps them resident.
  const std::byte* read_checked(const void* at, size_t n, std::byte* buffer,
                                size_t capacity) const;
  // The room read_checked needs for n bytes: whole pieces around them.
  static size_t read_room(size_t n) { return n + 2 * SHARED_STORE_CHUNK; }
  // How many pieces this object hashed itself (tests).
  size_t hashed_pieces() const { return hashed_.load(std::memory_order_relaxed); }
  // Reads a byte of every page of the file now, on up to `threads` threads
  // (nothing is checked): the first read of a page in a process otherwise
  // traps, which under some hypervisors made a process's first scan of a
  // large store several times slower than the next.
  void populate(size_t threads = 1) const;

 private:
  friend std::shared_ptr<const SharedStore> open_shared_store(const std::string&,
                                                              std::string_view);
  SharedStore() = default;
  // `hashed` says whether the piece was hashed (not known already); `noted`
  // is what the record beside the file holds for it (0: nothing).
  bool verify_chunk(size_t k, bool* hashed = nullptr, uint64_t noted = 0) const;
  // verify_chunk over pieces [first, last], noting those found whole.
  bool verify_chunks(size_t first, size_t last) const;

  void* map_ = nullptr;
  size_t bytes_ = 0;
  int read_fd_ = -1;  // for read_checked
  StoreStamp stamp_{};
  std::vector<std::span<const std::byte>> sections_;
  size_t body_ = 0;  // where the first piece begins
  const uint64_t* sums_ = nullptr;
  size_t chunks_ = 0;
  // Per piece: 0 not yet checked, 1 good, 2 damaged.
  std::unique_ptr<std::atomic<uint8_t>[]> checked_;
  std::unique_ptr<CheckedPieces> record_;  // the pieces others found whole
  mutable std::atomic<size_t> hashed_{0};
};

// The file mapped read-only when it is a store of this kind (eight bytes)
// whose header is whole and checks; null otherwise. The caller compares the
// stamp.
std::shared_ptr<const SharedStore> open_shared_store(const std::string& path,
                                                     std::string_view kind);

enum class StoreWrite { WRITTEN, BUSY, FAILED };

// Writes the store (owner-only) and renames it into place. BUSY when another
// process or thread is writing this path at the moment (nothing done); FAILED
// on any failure, leaving the old file and no temporary file behind.
StoreWrite write_shared_store(const std::string& path, std::string_view kind,
                              const StoreStamp& stamp, std::span<const StoreSection> sections);

// The 64-bit hash the store's checks use (XXH64 with seed 0).
uint64_t store_hash(const void* data, size_t n);

// Tests only: called by every writer just before it takes the lock.
void set_store_write_pause(std::function<void()> pause);

}  // namespace vorn
