/*
 * Writes and reads the shared row store. write_row_cache flattens SnapshotSessions and
 * SnapshotRows into fixed sections of a shared store. open_row_cache maps the file and checks its
 * kind, section count, stamp and section sizes, then copies every section out and rebuilds
 * SnapshotSessions with its id index. Any inconsistency rejects the whole file. The runs of all
 * conversations lie in one flat section, and each conversation's record says how many of them,
 * taken in order, are its own.
 */
#include "recall/search/stores/row_cache.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "base/files/shared_store.h"

namespace vorn {

namespace {

// The file (a shared store of kind "VORNROW1"): the conversations' ids and
// project folders (a length and the bytes each), a fixed record per
// conversation, their runs, and per turn its rowid, length in tokens and (with
// trusted spans) conversation; stamped with a RowStamp.
constexpr char kKind[] = "VORNROW1";
// The order is the section numbering both sides use; SECTIONS is the exact count open_row_cache
// accepts.
enum Section { IDS, PATHS, SESSIONS, RUNS, ROWIDS, TOKENS, ROW_SESSIONS, META, SECTIONS };
static_assert(SECTIONS <= SHARED_STORE_SECTIONS);

// 3×8 + 4 + 4×1 bytes: the unused byte pads the record to 32, which the assert holds fixed for
// writer and reader alike.
struct StoredSession {
  int64_t first_row = 0;
  int64_t last_row = 0;
  int64_t turns = 0;
  uint32_t runs = 0;
  uint8_t has_row = 0;
  uint8_t path_is_text = 0;
  uint8_t has_span = 0;
  uint8_t unused = 0;
};
static_assert(sizeof(StoredSession) == 32);

struct StoredRun {
  int64_t first = 0;
  int64_t last = 0;
};
// Two int64 bounds per run, with no padding.
static_assert(sizeof(StoredRun) == 16);

// Stored as exactly one record; any nonzero value reads as true.
struct Meta {
  uint64_t spans_trusted = 0;
};

// A 4-byte length in host byte order, then the bytes, with no terminator.
void append_text(std::string& out, std::string_view s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out.append(s);
}

// The texts of a section of lengths and bytes: exactly `count`, or none.
std::optional<std::vector<std::string>> read_texts(std::string_view section, size_t count) {
  // Example on a little-endian host: with count 2, bytes 02 00 00 00 'a' 'b' 00 00 00 00 give "ab"
  // and an empty text, and nothing is left over.
  const char* at = section.data();
  const char* end = at + section.size();
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; i++) {
    uint32_t n = 0;
    if (end - at < 4) return std::nullopt;
    std::memcpy(&n, at, 4);
    at += 4;
    // The length is checked against what remains before any bytes are taken, so a bad length
    // cannot read past the section.
    if (static_cast<uint64_t>(end - at) < n) return std::nullopt;
    out.emplace_back(at, n);
    at += n;
  }
  // Bytes left after `count` texts reject the section.
  if (at != end) return std::nullopt;
  return out;
}

template <typename T>
bool whole(std::span<const std::byte> section) {
  return section.size() % sizeof(T) == 0;
}

// A section copied out of the mapping into `out` (resized to fit), its
// pieces checked; false when they fail their check or the file was cut or
// rewritten meanwhile by another program.
template <typename Container>
bool copy_out(const SharedStore& store, size_t section, Container& out) {
  std::span<const std::byte> bytes = store.section(section);
  using T = typename Container::value_type;
  // A section that is not a whole number of records is refused before anything is resized.
  if (bytes.size() % sizeof(T) != 0) return false;
  out.resize(bytes.size() / sizeof(T));
  return store.read(bytes.data(), bytes.size(), out.data());
}

}  // namespace

std::string row_cache_path(const std::string& index_file) { return index_file + ".rows"; }

std::optional<RowBase> open_row_cache(const std::string& path, int64_t file_id,
                                      int64_t removals) {
  std::shared_ptr<const SharedStore> store = open_shared_store(path, std::string_view(kKind, 8));
  if (!store || store->sections() != SECTIONS) return std::nullopt;
  const StoreStamp& st = store->stamp();
  // The file id must match; a store stamped with more removals than the index has now comes from a
  // later state and is refused. One with fewer is accepted here.
  if (st[0] != file_id || st[1] > removals) return std::nullopt;
  // Sizes are checked on the mapping first, so a malformed file is refused before any copying.
  if (!whole<StoredSession>(store->section(SESSIONS)) || !whole<StoredRun>(store->section(RUNS)) ||
      !whole<int64_t>(store->section(ROWIDS)) || !whole<int32_t>(store->section(TOKENS)) ||
      !whole<uint32_t>(store->section(ROW_SESSIONS)) || store->section(META).size() != sizeof(Meta))
    return std::nullopt;
  // Everything is copied out of the mapping (each piece checked as it is) and
  // read from the copies, which another program cannot cut.
  std::vector<StoredSession> stored;
  std::vector<StoredRun> runs;
  std::string id_bytes, path_bytes;
  std::vector<Meta> meta;
  auto rows = std::make_shared<SnapshotRows>();
  if (!copy_out(*store, SESSIONS, stored) || !copy_out(*store, RUNS, runs) ||
      !copy_out(*store, IDS, id_bytes) || !copy_out(*store, PATHS, path_bytes) ||
      !copy_out(*store, META, meta) || !copy_out(*store, ROWIDS, rows->rowids) ||
      !copy_out(*store, TOKENS, rows->tokens) || !copy_out(*store, ROW_SESSIONS, rows->session))
    return std::nullopt;
  // One record per conversation; ids and paths must hold exactly this many texts each.
  const size_t n = stored.size();
  std::optional<std::vector<std::string>> ids = read_texts(id_bytes, n);
  std::optional<std::vector<std::string>> paths = read_texts(path_bytes, n);
  if (!ids || !paths) return std::nullopt;

  RowBase out;
  // The stamp fields are read back in the order write_row_cache stores them.
  out.stamp = {st[0], st[1], st[2], st[3], st[4], st[5]};
  auto sessions = std::make_shared<SnapshotSessions>();
  SnapshotSessions& s = *sessions;
  s.ids = std::move(*ids);
  s.project_path = std::move(*paths);
  s.has_row.reserve(n);
  s.path_is_text.reserve(n);
  s.first_row.reserve(n);
  s.last_row.reserve(n);
  s.turns.reserve(n);
  s.has_span.reserve(n);
  s.runs.resize(n);
  s.index.reserve(n);
  size_t next_run = 0;
  for (size_t i = 0; i < n; i++) {
    const StoredSession& r = stored[i];
    s.has_row.push_back(r.has_row);
    s.path_is_text.push_back(r.path_is_text);
    s.first_row.push_back(r.first_row);
    s.last_row.push_back(r.last_row);
    s.turns.push_back(r.turns);
    s.has_span.push_back(r.has_span);
    // Written as a subtraction: next_run never passes runs.size(), so the check cannot wrap.
    // Example: with 5 runs, next_run 3 and r.runs 3, 3 > 2 rejects the file.
    if (r.runs > runs.size() - next_run) return std::nullopt;
    s.runs[i].reserve(r.runs);
    for (uint32_t k = 0; k < r.runs; k++, next_run++)
      s.runs[i].emplace_back(runs[next_run].first, runs[next_run].last);
    // A repeated conversation id rejects the file.
    if (!s.index.emplace(s.ids[i], static_cast<uint32_t>(i)).second) return std::nullopt;
  }
  // Every stored run must belong to some conversation.
  if (next_run != runs.size()) return std::nullopt;

  rows->spans_trusted = meta.size() == 1 && meta[0].spans_trusted != 0;
  // There must be one token count per rowid and as many rows as the stamp says, and per-row
  // conversations only when spans are trusted.
  if (rows->tokens.size() != rows->rowids.size() ||
      static_cast<int64_t>(rows->rowids.size()) != out.stamp.message_rows ||
      rows->session.size() != (rows->spans_trusted ? rows->rowids.size() : 0))
    return std::nullopt;
  // Rowids must rise strictly, and none may exceed the stamp's message_rowid.
  for (size_t i = 1; i < rows->rowids.size(); i++)
    if (rows->rowids[i] <= rows->rowids[i - 1]) return std::nullopt;
  if (!rows->rowids.empty() && rows->rowids.back() > out.stamp.message_rowid) return std::nullopt;
  // Each row's conversation must be a valid position among the n conversations.
  for (uint32_t i : rows->session)
    if (i >= n) return std::nullopt;
  out.sessions = std::move(sessions);
  out.rows = std::move(rows);
  return out;
}

bool write_row_cache(const std::string& path, const RowStamp& stamp,
                     const SnapshotSessions& sessions, const SnapshotRows& rows) {
  const size_t n = sessions.ids.size();
  // Counts that disagree return false before anything is written.
  if (rows.tokens.size() != rows.rowids.size() ||
      static_cast<int64_t>(rows.rowids.size()) != stamp.message_rows)
    return false;
  std::string ids, paths;
  std::vector<StoredSession> stored;
  std::vector<StoredRun> runs;
  stored.reserve(n);
  for (size_t i = 0; i < n; i++) {
    append_text(ids, sessions.ids[i]);
    append_text(paths, sessions.project_path[i]);
    StoredSession r;
    r.first_row = sessions.first_row[i];
    r.last_row = sessions.last_row[i];
    r.turns = sessions.turns[i];
    r.runs = static_cast<uint32_t>(sessions.runs[i].size());
    r.has_row = sessions.has_row[i];
    r.path_is_text = sessions.path_is_text[i];
    r.has_span = sessions.has_span[i];
    stored.push_back(r);
    // Runs are flattened in conversation order, the order open_row_cache takes them back in.
    for (const auto& [a, b] : sessions.runs[i]) runs.push_back({a, b});
  }
  Meta meta{rows.spans_trusted ? 1u : 0u};
  std::span<const uint32_t> row_sessions;
  // Left empty when spans are untrusted, which is what open_row_cache requires then.
  if (rows.spans_trusted) row_sessions = rows.session;
  StoreSection sections[SECTIONS];
  sections[IDS].add(std::string_view(ids));
  sections[PATHS].add(std::string_view(paths));
  sections[SESSIONS].add(std::span<const StoredSession>(stored));
  sections[RUNS].add(std::span<const StoredRun>(runs));
  sections[ROWIDS].add(std::span<const int64_t>(rows.rowids));
  sections[TOKENS].add(std::span<const int32_t>(rows.tokens));
  sections[ROW_SESSIONS].add(row_sessions);
  sections[META].add(std::span<const Meta>(&meta, 1));
  StoreStamp st{stamp.file_id,   stamp.removals,      stamp.session_rowid,
                stamp.span_rowid, stamp.message_rowid, stamp.message_rows};
  // True only when the store reports the file as written.
  return write_shared_store(path, std::string_view(kKind, 8), st, sections) ==
         StoreWrite::WRITTEN;
}

}  // namespace vorn
