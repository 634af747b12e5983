// The transcript digest cache: what a scan worked out about one transcript
// file (its WorkItem fields), kept in the index's `transcript_digest` table
// against the file's path, size and modification time, and, where the index
// has the table, its stamp in `file_stamps` (see file_stamp). A scan stats
// every file and reads again only those whose stamp moved. The source is not
// stored: it comes from the folder the file is found in.
//
// Best effort: failures read as "no row" and writes that fail are ignored.
// Each caller uses its own connection; two scans storing the same path write
// the same kind of row and the later one wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "capture/transcripts/work_item.h"

namespace vorn {

// The stored fields (source left empty) of the row whose path, mtime and size
// all match; none when there is no such row or a column has the wrong type.
std::optional<WorkItem> lookup_digest(Db& db, std::string_view path, int64_t mtime, int64_t size);

// The text fields every digest table keeps side by side (session_id, project,
// project_name, title, last_prompt), from the columns starting at `col`;
// false when one of them is not text.
bool read_digest_texts(const Stmt& st, int col, WorkItem& item);

// Inserts the row or overwrites every column of the path's row.
void store_digest(Db& db, std::string_view path, int64_t mtime, int64_t size, const WorkItem& item);

// lookup_digest and store_digest for many files in a row on one connection
// (a scan), each statement prepared once, and with the file's stamp: a row
// is found only while the stamp stored with it is the one given. Must not
// outlive the connection.
class DigestStatements {
 public:
  explicit DigestStatements(Db& db);
  std::optional<WorkItem> lookup(std::string_view path, int64_t mtime, int64_t size,
                                 std::optional<std::string_view> stamp = std::nullopt);
  void store(std::string_view path, int64_t mtime, int64_t size, const WorkItem& item,
             std::optional<std::string_view> stamp = std::nullopt);

 private:
  Db& db_;
  Stmt lookup_, store_, stamped_lookup_, stamp_store_;
};

// Storing the stamp of a path in `file_stamps`, for the Codex digests, which
// keep their rows in a table of their own (and find them joined with their
// stamps). Without the table, stores do nothing.
class FileStamps {
 public:
  FileStamps() = default;
  explicit FileStamps(Db& db);
  void store(std::string_view path, std::string_view stamp);

 private:
  Stmt store_;
};

// Deletes the rows whose path is not in `seen` (and their stamps), for any
// number of paths.
// An empty `seen` deletes nothing: a scan that found no file at all is more
// likely looking at a missing folder than at deleted transcripts.
void forget_stale_digests(Db& db, const std::vector<std::string>& seen);

}  // namespace vorn
