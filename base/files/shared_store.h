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
// Other programs are not so careful: a copy over the file, a backup put back
// or `rsync --inplace` rewrite it where it lies, and a truncation cuts it,
// under every process that maps it. Reading a page past the new end raises
// SIGBUS, which would end the process. So every read of the mapping runs
// under a guard (guarded(), read(), verify()): a read that meets a cut ends
// the guarded work early instead, and the store is marked broken and never
// read again; intact() tells, from the open file's status (as the record of
// checked pieces names the file: its status-change time among the rest),
// whether it was changed at all since it was mapped, which a reader asks
// before and after using it (bytes rewritten in place may read without a
// fault, but not as they were checked, and a program may put the
// modification time back; none can put back the status-change time). Opening
// never waits (a FIFO at the path) and takes only a regular file.
//
// Thread-safe: a SharedStore is immutable once opened except for the record
// of what has been verified and whether it is broken, which are atomic. The
// guards are per thread.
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
#include <type_traits>
#include <vector>

#include "base/files/checked_pieces.h"

namespace vorn {

inline constexpr size_t SHARED_STORE_SECTIONS = 8;
inline constexpr size_t SHARED_STORE_STAMP = 6;
inline constexpr size_t SHARED_STORE_CHUNK = size_t{1} << 12;

class SharedStore;

// One section's bytes, as given to the writer: the parts are written one
// after the other. A part that lies in another store's mapping names that
// store (`from`): it is read through the store's guard and checked, so that
// a store made from another one never faults on it nor vouches for bytes
// that failed their check.
struct StoreSection {
  struct Part {
    std::span<const std::byte> bytes;
    const SharedStore* from = nullptr;
  };
  std::vector<Part> parts;
  template <typename T>
  void add(std::span<const T> items, const SharedStore* from = nullptr) {
    parts.push_back({std::as_bytes(items), from});
  }
  void add(std::string_view bytes) {
    parts.push_back({std::as_bytes(std::span<const char>(bytes.data(), bytes.size())), nullptr});
  }
};

using StoreStamp = std::array<int64_t, SHARED_STORE_STAMP>;

// Which file a store was mapped from (its device and inode).
struct StoreFile {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const StoreFile&) const = default;
};

class SharedStore {
 public:
  ~SharedStore();
  SharedStore(const SharedStore&) = delete;
  SharedStore& operator=(const SharedStore&) = delete;

  const StoreStamp& stamp() const { return stamp_; }
  size_t sections() const { return sections_.size(); }
  // Section i's bytes (unverified until verify() says so), to be read only
  // under guarded() (or copied out with read()).
  std::span<const std::byte> section(size_t i) const { return sections_.at(i); }
  template <typename T>
  std::span<const T> section_as(size_t i) const {
    std::span<const std::byte> s = section(i);
    return {reinterpret_cast<const T*>(s.data()), s.size() / sizeof(T)};
  }
  const void* map() const { return map_; }
  size_t bytes() const { return bytes_; }

  const StoreFile& file() const { return file_; }

  // Whether the bytes [at, at + n) of the mapping hold what the writer wrote;
  // each piece is checked once in the life of this object. Reads every byte
  // it checks, so it also brings those pages in. False once broken.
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

  // Whether the file is still as it was mapped: never found cut, and the open
  // file's size, modification and status-change times unchanged (one fstat).
  // Any change of its status counts, its bytes' or not (its mode, its links:
  // renamed over by a writer, it was taken away): a reader then goes to what
  // lies at the path. False marks it broken.
  bool intact() const;
  // Whether a read found the file cut, or intact() found it changed.
  bool broken() const { return broken_.load(std::memory_order_acquire); }

  // Copies [at, at + n) of the mapping to `out` once its pieces check, the
  // file intact afterwards; false otherwise (what `out` holds is then of no
  // use).
  bool read(const void* at, size_t n, void* out) const;

  // Runs `work` with its reads of this store's mapping guarded: false, and the
  // store marked broken, when one of them met the file cut (`work` then ended
  // at that read); false at once when the store is already broken. `work`
  // must be able to stop at any read of the mapping: it keeps no object with
  // a destructor of its own (what it makes lives in objects it was given),
  // and reads the mapping only between calls that must run to their end (an
  // allocation, a lock, a container being changed). Inside work already
  // guarded for this store, the cut ends that outer work (read() and
  // verify() may be called from it).
  template <typename Fn>
  bool guarded(Fn&& work) const {
    using Work = std::remove_reference_t<Fn>;
    return run_guarded([](void* w) { (*static_cast<Work*>(w))(); }, &work);
  }

 private:
  friend std::shared_ptr<const SharedStore> open_shared_store(const std::string&,
                                                              std::string_view);
  SharedStore() = default;
  // `hashed` says whether the piece was hashed (not known already); `noted`
  // is what the record beside the file holds for it (0: nothing).
  bool verify_chunk(size_t k, bool* hashed = nullptr, uint64_t noted = 0) const;
  // verify_chunk over pieces [first, last], noting those found whole.
  bool verify_chunks(size_t first, size_t last) const;
  bool run_guarded(void (*work)(void*), void* arg) const;

  void* map_ = nullptr;
  size_t bytes_ = 0;
  // Kept open to tell whether the file was changed since, and for
  // read_checked.
  int fd_ = -1;
  StoreFile file_;
  CheckedFile mapped_;  // the file as it was mapped
  mutable std::atomic<bool> broken_{false};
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

// The file mapped read-only when it is a regular file and a store of this
// kind (eight bytes) whose header is whole and checks; null otherwise
// (missing, unreadable, not a regular file, malformed, cut while opened).
// Never waits. The caller compares the stamp.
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
