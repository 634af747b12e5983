// The stored vectors of an index as search scans them, read once from the
// `vectors` table and kept in a cache file beside the index
// ("<index file>.vectors", owner-only), which every process searching that
// index maps read-only: the operating system keeps one copy in memory however
// many processes search.
//
// The file names the index it was made from (its file id) and the state of it
// (its change counter and the largest rowid of `vectors` read; see
// index_db.cc). A file whose id or counter differs from the index is stale and
// never used; one whose rowid is below the index's covers what the index held
// then, and the vectors added since are read from the index on top of it. The
// process that finds no usable file reads the table and writes a new file (to
// a temporary name, then renamed over the old one, so a reader never sees half
// a file and a mapping of the old one stays valid).
//
// Thread-safe: a VectorBase is immutable once made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/search/search_cache.h"

namespace vorn {

// What a vector store was made from.
struct VectorStamp {
  int64_t file_id = 0;
  int64_t removals = 0;
  int64_t last_rowid = 0;  // the largest rowid of `vectors` read (0: none)
};

struct VectorBase {
  VectorStamp stamp;
  // The run's conversations are numbered locally: ranges[i].session and
  // rows[j].session index `ids`.
  std::vector<std::string_view> ids;
  VectorRun run;
  bool mapped = false;  // from a cache file

  VectorBase() = default;
  ~VectorBase();
  VectorBase(const VectorBase&) = delete;
  VectorBase& operator=(const VectorBase&) = delete;

  // Storage when read from the index.
  std::vector<std::string> own_ids;
  std::vector<VectorRow> own_rows;
  std::vector<VectorRun::Range> own_ranges;
  int8_t* own_data = nullptr;  // large pages where the system has them
  size_t own_data_bytes = 0;
  // The mapping when read from a file.
  void* map = nullptr;
  size_t map_bytes = 0;
};

// The cache file of an index file.
std::string vector_cache_path(const std::string& index_file);

// Every readable vector of `vectors` (inside the caller's read transaction),
// stamped with `stamp` (its last_rowid is filled in). Null when a statement
// fails.
std::shared_ptr<const VectorBase> read_vector_base(Db& db, VectorStamp stamp);

// The cache file mapped, when it was made from this index (file id), at this
// change count, and not after `max_rowid` (the index's largest vectors rowid
// now); null otherwise or when the file is missing or malformed.
std::shared_ptr<const VectorBase> open_vector_cache(const std::string& path, int64_t file_id,
                                                    int64_t removals, int64_t max_rowid);

// Writes the store to the cache file. Skipped (false) when another process
// is writing it at the moment; false on any failure, leaving the old file.
bool write_vector_cache(const std::string& path, const VectorBase& base);

}  // namespace vorn
