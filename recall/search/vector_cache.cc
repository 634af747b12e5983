#include "recall/search/vector_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace vorn {

namespace {

// The file: a header, the conversations' ranges, the rows, the ids (a length
// and the bytes each), then, from a page boundary, the vectors.
constexpr char kMagic[8] = {'V', 'O', 'R', 'N', 'V', 'E', 'C', '1'};
constexpr uint32_t kFormat = 1;
constexpr size_t kPage = 4096;

struct Header {
  char magic[8];
  uint32_t format;
  uint32_t dims;
  int64_t file_id;
  int64_t removals;
  int64_t last_rowid;
  uint64_t rows;
  uint64_t sessions;
  uint64_t ids_bytes;
  uint64_t data_offset;
  uint64_t file_bytes;
};
static_assert(sizeof(Header) == 80);
static_assert(sizeof(VectorRun::Range) == 12);
static_assert(sizeof(VectorRow) == 24);

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Room for `bytes`, asked for in large pages so that writing it once and
// scanning it on every search costs few page faults and TLB misses.
int8_t* allocate_block(size_t bytes, size_t& allocated) {
  constexpr size_t kHuge = size_t{2} << 20;
  allocated = std::max(kHuge, round_up(bytes, kHuge));
  void* p = std::aligned_alloc(kHuge, allocated);
  if (p) madvise(p, allocated, MADV_HUGEPAGE);
  return static_cast<int8_t*>(p);
}

void point_run_at_own(VectorBase& b) {
  b.ids.clear();
  for (const std::string& id : b.own_ids) b.ids.push_back(id);
  b.run.rows = b.own_rows;
  b.run.ranges = b.own_ranges;
  b.run.data = b.own_data;
}

bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

VectorBase::~VectorBase() {
  std::free(own_data);
  if (map) munmap(map, map_bytes);
}

std::string vector_cache_path(const std::string& index_file) { return index_file + ".vectors"; }

namespace {

// A block of large pages holding `rows` vectors, grown by copying when the
// table turns out to hold more.
struct VectorBlock {
  int8_t* data = nullptr;
  size_t bytes = 0;
  size_t rows = 0;

  VectorBlock() = default;
  VectorBlock(const VectorBlock&) = delete;
  VectorBlock& operator=(const VectorBlock&) = delete;
  ~VectorBlock() { std::free(data); }

  bool reserve(size_t n) {
    if (n <= rows && data) return true;
    size_t got = 0;
    int8_t* p = allocate_block(std::max<size_t>(n, 1) * EMBED_DIMS, got);
    if (!p) return false;
    if (data) std::memcpy(p, data, rows * EMBED_DIMS);
    std::free(data);
    data = p;
    bytes = got;
    rows = got / EMBED_DIMS;
    return true;
  }
  int8_t* release() { return std::exchange(data, nullptr); }
};

}  // namespace

std::shared_ptr<const VectorBase> read_vector_base(Db& db, VectorStamp stamp) {
  auto base = std::make_shared<VectorBase>();
  // The vectors go straight into one block of large pages, sized by the span
  // of rowids (no more rows than that can exist; pages never written are
  // never faulted in): growing an ordinary buffer of hundreds of megabytes
  // copies it and faults it in again at every doubling, which made reading a
  // large index several times slower.
  VectorBlock block;
  {
    Stmt span = db.prepare("SELECT max(rowid) - min(rowid) + 1 FROM vectors");
    int64_t n = span.next() ? span.int64(0) : 0;
    // A span far beyond any real table (rowids chosen by hand) or a system
    // that will not promise that much starts small and grows instead.
    constexpr int64_t kMostAtOnce = int64_t{1} << 22;
    if (!block.reserve(static_cast<size_t>(std::clamp<int64_t>(n, 1, kMostAtOnce))) &&
        !block.reserve(size_t{1} << 16))
      return nullptr;
  }
  // Read in rowid order, then laid out by conversation and turn; a stable
  // order keeps the rows of one turn in rowid order, which decides between
  // two windows of equal similarity.
  struct Read {
    uint32_t session;
    int64_t ord, win;
  };
  std::vector<Read> read;
  read.reserve(block.rows);
  std::unordered_map<std::string, uint32_t, SnapshotSessions::Hash, std::equal_to<>> local;
  Stmt st = db.prepare("SELECT rowid, session_id, ord, win, vec FROM vectors");
  std::string last_id;
  uint32_t last_session = 0;
  int rc;
  int64_t last_rowid = 0;
  bool in_order = true;
  while ((rc = st.step()) == SQLITE_ROW) {
    last_rowid = std::max(last_rowid, st.int64(0));
    if (st.column_type(1) != SQLITE_TEXT || st.column_type(2) != SQLITE_INTEGER ||
        st.column_type(3) != SQLITE_INTEGER || st.column_type(4) != SQLITE_BLOB)
      continue;
    std::string_view id = st.text_view(1);
    if (read.empty() || id != last_id) {
      last_id = id;
      auto [it, fresh] = local.try_emplace(last_id, static_cast<uint32_t>(base->own_ids.size()));
      if (fresh) base->own_ids.push_back(last_id);
      last_session = it->second;
    }
    if (read.size() == block.rows && !block.reserve(block.rows * 2)) return nullptr;
    std::string_view blob = st.blob_view(4);
    int8_t* at = block.data + read.size() * EMBED_DIMS;
    size_t n = std::min(blob.size(), EMBED_DIMS);
    std::memcpy(at, blob.data(), n);
    std::memset(at + n, 0, EMBED_DIMS - n);
    Read r{last_session, st.int64(2), st.int64(3)};
    if (!read.empty()) {
      const Read& before = read.back();
      if (r.session < before.session || (r.session == before.session && r.ord < before.ord))
        in_order = false;
    }
    read.push_back(r);
  }
  if (rc != SQLITE_DONE) return nullptr;
  stamp.last_rowid = last_rowid;
  base->stamp = stamp;

  // Conversations in the order their first vector was read; within one, by
  // turn, then as read. The indexing pass stores a conversation's vectors
  // together, turn by turn, so the rows usually are in that order already.
  std::vector<uint32_t> order;
  if (in_order) {
    base->own_data_bytes = block.bytes;
    base->own_data = block.release();
  } else {
    order.resize(read.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      if (read[a].session != read[b].session) return read[a].session < read[b].session;
      return read[a].ord < read[b].ord;
    });
    base->own_data = allocate_block(std::max<size_t>(read.size(), 1) * EMBED_DIMS,
                                    base->own_data_bytes);
    if (!base->own_data) return nullptr;
    for (size_t i = 0; i < order.size(); i++)
      std::memcpy(base->own_data + i * EMBED_DIMS, block.data + size_t{order[i]} * EMBED_DIMS,
                  EMBED_DIMS);
  }
  base->own_rows.reserve(read.size());
  for (size_t i = 0; i < read.size(); i++) {
    const Read& r = read[in_order ? i : order[i]];
    base->own_rows.push_back({r.session, 0, r.ord, r.win});
    if (base->own_ranges.empty() || base->own_ranges.back().session != r.session)
      base->own_ranges.push_back({r.session, static_cast<uint32_t>(i), static_cast<uint32_t>(i)});
    base->own_ranges.back().end = static_cast<uint32_t>(i + 1);
  }
  point_run_at_own(*base);
  return base;
}

std::shared_ptr<const VectorBase> open_vector_cache(const std::string& path, int64_t file_id,
                                                    int64_t removals, int64_t max_rowid) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat st {};
  Header h{};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<size_t>(st.st_size) >= sizeof(Header) &&
            pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
            std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.format == kFormat &&
            h.dims == EMBED_DIMS && h.file_id == file_id && h.removals == removals &&
            h.last_rowid <= max_rowid && h.file_bytes == static_cast<uint64_t>(st.st_size);
  // The parts must lie inside the file, in order.
  const uint64_t ranges_at = sizeof(Header);
  const uint64_t rows_at = ranges_at + h.sessions * sizeof(VectorRun::Range);
  const uint64_t ids_at = rows_at + h.rows * sizeof(VectorRow);
  ok = ok && h.sessions < (uint64_t{1} << 32) && h.rows < (uint64_t{1} << 32) &&
       ids_at + h.ids_bytes <= h.data_offset && h.data_offset % kPage == 0 &&
       h.data_offset + h.rows * EMBED_DIMS == h.file_bytes;
  if (!ok) {
    ::close(fd);
    return nullptr;
  }
  void* map = mmap(nullptr, h.file_bytes, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return nullptr;
  auto base = std::make_shared<VectorBase>();
  base->map = map;
  base->map_bytes = h.file_bytes;
  base->mapped = true;
  base->stamp = {h.file_id, h.removals, h.last_rowid};
  const char* bytes = static_cast<const char*>(map);
  base->run.ranges = {reinterpret_cast<const VectorRun::Range*>(bytes + ranges_at), h.sessions};
  base->run.rows = {reinterpret_cast<const VectorRow*>(bytes + rows_at), h.rows};
  base->run.data = reinterpret_cast<const int8_t*>(bytes + h.data_offset);
  // Every id and range checked, so that a damaged file cannot send a scan
  // outside the mapping.
  const char* at = bytes + ids_at;
  const char* end = at + h.ids_bytes;
  base->ids.reserve(h.sessions);
  for (uint64_t i = 0; i < h.sessions; i++) {
    uint32_t n = 0;
    if (end - at < 4) return nullptr;
    std::memcpy(&n, at, 4);
    at += 4;
    if (static_cast<uint64_t>(end - at) < n) return nullptr;
    base->ids.emplace_back(at, n);
    at += n;
  }
  uint32_t next = 0;
  for (const VectorRun::Range& r : base->run.ranges) {
    if (r.session >= h.sessions || r.begin != next || r.end < r.begin || r.end > h.rows)
      return nullptr;
    next = r.end;
  }
  if (next != h.rows) return nullptr;
  madvise(map, h.file_bytes, MADV_WILLNEED);
  return base;
}

bool write_vector_cache(const std::string& path, const VectorBase& base) {
  // One writer at a time: the temporary file is locked while it is written,
  // and a process that finds it locked leaves the work to the other.
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kFormat;
  h.dims = EMBED_DIMS;
  h.file_id = base.stamp.file_id;
  h.removals = base.stamp.removals;
  h.last_rowid = base.stamp.last_rowid;
  h.rows = base.run.rows.size();
  h.sessions = base.ids.size();
  std::string ids;
  for (std::string_view id : base.ids) {
    uint32_t n = static_cast<uint32_t>(id.size());
    ids.append(reinterpret_cast<const char*>(&n), 4);
    ids.append(id);
  }
  h.ids_bytes = ids.size();
  uint64_t head = sizeof(Header) + base.run.ranges.size() * sizeof(VectorRun::Range) +
                  h.rows * sizeof(VectorRow) + h.ids_bytes;
  h.data_offset = round_up(head, kPage);
  h.file_bytes = h.data_offset + h.rows * EMBED_DIMS;
  std::string pad(h.data_offset - head, '\0');
  bool ok = base.run.ranges.size() == base.ids.size() && ftruncate(fd, 0) == 0 &&
            write_all(fd, &h, sizeof h) &&
            write_all(fd, base.run.ranges.data(),
                      base.run.ranges.size() * sizeof(VectorRun::Range)) &&
            write_all(fd, base.run.rows.data(), h.rows * sizeof(VectorRow)) &&
            write_all(fd, ids.data(), ids.size()) && write_all(fd, pad.data(), pad.size()) &&
            write_all(fd, base.run.data, h.rows * EMBED_DIMS) && fdatasync(fd) == 0 &&
            fchmod(fd, 0600) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);
  return ok;
}

}  // namespace vorn
