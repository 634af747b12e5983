// The record, shared by every process, of which pieces of a shared store
// (shared_store.h) have been checked: a file beside the store ("<store
// path>.checked", owner-only) naming the store file it is about (device,
// inode, size, modification and status-change times, header check) and
// holding, for each piece found whole, that piece's own check value. A
// process reading a piece that the record says is whole does not hash it
// again: a store is checked once, by whichever process reads a piece first,
// not once in every process (a new server or a prompt hook hashed the whole
// store of a large index before its first answer).
//
// Any change to the store file (another program writing into it, cutting it,
// putting another file in its place) changes its status-change time, which no
// program can set back, or its inode: the record then no longer names it, and
// the first process to open the store starts the record afresh. A slot holds
// the piece's check value rather than a flag, so a process marking a piece of
// an earlier store in a record started afresh for the next one marks nothing
// the next one would take for checked (unless its bytes are the same).
//
// The record is read and written with plain positioned reads and writes, a
// stretch of slots at a time as pieces are read, never mapped: another program
// cutting it cannot fault a reader, and a process reading one project's
// pieces reads only their slots. A record that cannot be opened or made is
// simply not used (each process then checks what it reads). Thread-safe: each
// read and each note is one system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vorn {

// What makes a store file the one a record is about.
struct CheckedFile {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint64_t header_sum = 0;
  bool operator==(const CheckedFile&) const = default;
};

class CheckedPieces {
 public:
  ~CheckedPieces();
  CheckedPieces(const CheckedPieces&) = delete;
  CheckedPieces& operator=(const CheckedPieces&) = delete;

  // The record beside `store_path` for this store file of `pieces` pieces,
  // started afresh when it names another file; null when it cannot be had.
  static std::unique_ptr<CheckedPieces> open(const std::string& store_path,
                                             const CheckedFile& file, size_t pieces);

  // The slots of pieces [first, first + out.size()) as the record holds them
  // now: piece k was found whole when its slot equals its check value (0:
  // unknown). False (nothing known) when the read fails.
  bool read(size_t first, std::span<uint64_t> out) const;
  // Notes that pieces [first, first + sums.size()) were found whole, with
  // these check values; nothing once the record names another file (a
  // process still reading a store that another one replaced would otherwise
  // overwrite what was noted of the new one).
  void note_whole(size_t first, std::span<const uint64_t> sums);

 private:
  CheckedPieces() = default;

  int fd_ = -1;
  size_t pieces_ = 0;
  CheckedFile file_;
};

// The record's path for a store path.
std::string checked_pieces_path(const std::string& store_path);

}  // namespace vorn
