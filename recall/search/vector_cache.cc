#include "recall/search/vector_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vorn {

namespace {

// The file (a shared store of kind "VORNVEC2"): the conversations' ranges,
// the rows, the ids (a length and the bytes each), the vectors; stamped with
// the index's file id, its change count, the largest rowid read and the
// vectors' width.
constexpr char kKind[] = "VORNVEC2";
enum Section { RANGES, ROWS, IDS, DATA, SECTIONS };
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

}  // namespace

VectorBase::~VectorBase() { std::free(own_data); }

bool VectorBase::verify(size_t from, size_t to) const {
  if (!store) return true;
  to = std::min(to, run.ranges.size());
  if (from >= to) return true;
  size_t begin = run.ranges[from].begin, end = run.ranges[to - 1].end;
  return store->verify(run.rows.data() + begin, (end - begin) * sizeof(VectorRow)) &&
         store->verify(run.data + begin * EMBED_DIMS, (end - begin) * EMBED_DIMS);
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
                                                    int64_t removals, int64_t max_rowid,
                                                    VectorCheck check) {
  std::shared_ptr<const SharedStore> store = open_shared_store(path, std::string_view(kKind, 8));
  if (!store || store->sections() != SECTIONS) return nullptr;
  const StoreStamp& stamp = store->stamp();
  if (stamp[0] != file_id || stamp[1] != removals || stamp[2] > max_rowid ||
      stamp[3] != static_cast<int64_t>(EMBED_DIMS))
    return nullptr;
  std::span<const std::byte> ranges = store->section(RANGES), rows = store->section(ROWS),
                             ids = store->section(IDS), data = store->section(DATA);
  if (ranges.size() % sizeof(VectorRun::Range) != 0 || rows.size() % sizeof(VectorRow) != 0)
    return nullptr;
  const uint64_t n_rows = rows.size() / sizeof(VectorRow);
  if (n_rows >= (uint64_t{1} << 32) || data.size() != n_rows * EMBED_DIMS) return nullptr;
  if (check == VectorCheck::ALL &&
      !store->verify_all(std::min<unsigned>(4, std::max(1u, std::thread::hardware_concurrency()))))
    return nullptr;
  // The list of conversations is copied out (and so checked) now; the rows
  // and vectors are checked as the caller asks. Read from this process's own
  // memory, the list never meets the file cut by another program.
  auto base = std::make_shared<VectorBase>();
  base->own_ranges.resize(ranges.size() / sizeof(VectorRun::Range));
  base->own_id_bytes.resize(ids.size());
  if (!store->read(ranges.data(), ranges.size(), base->own_ranges.data()) ||
      !store->read(ids.data(), ids.size(), base->own_id_bytes.data()))
    return nullptr;
  base->mapped = true;
  base->stamp = {stamp[0], stamp[1], stamp[2]};
  base->run.ranges = base->own_ranges;
  base->run.rows = store->section_as<VectorRow>(ROWS);
  base->run.data = reinterpret_cast<const int8_t*>(data.data());
  // Every id and range checked, so that a file made wrongly cannot send a
  // scan outside the mapping.
  const char* at = base->own_id_bytes.data();
  const char* end = at + base->own_id_bytes.size();
  const size_t sessions = base->run.ranges.size();
  base->ids.reserve(sessions);
  for (size_t i = 0; i < sessions; i++) {
    uint32_t n = 0;
    if (end - at < 4) return nullptr;
    std::memcpy(&n, at, 4);
    at += 4;
    if (static_cast<uint64_t>(end - at) < n) return nullptr;
    base->ids.emplace_back(at, n);
    at += n;
  }
  if (at != end) return nullptr;
  uint32_t next = 0;
  for (const VectorRun::Range& r : base->run.ranges) {
    if (r.session >= sessions || r.begin != next || r.end < r.begin || r.end > n_rows)
      return nullptr;
    next = r.end;
  }
  if (next != n_rows) return nullptr;
  base->store = std::move(store);
  return base;
}

bool write_vector_cache(const std::string& path, const VectorBase& base) {
  if (base.run.ranges.size() != base.ids.size()) return false;
  std::string ids;
  for (std::string_view id : base.ids) {
    uint32_t n = static_cast<uint32_t>(id.size());
    ids.append(reinterpret_cast<const char*>(&n), 4);
    ids.append(id);
  }
  StoreSection sections[SECTIONS];
  sections[RANGES].add(base.run.ranges);
  sections[ROWS].add(base.run.rows);
  sections[IDS].add(std::string_view(ids));
  sections[DATA].add(std::span<const int8_t>(base.run.data, base.run.rows.size() * EMBED_DIMS));
  StoreStamp stamp{base.stamp.file_id, base.stamp.removals, base.stamp.last_rowid,
                   static_cast<int64_t>(EMBED_DIMS), 0, 0};
  return write_shared_store(path, std::string_view(kKind, 8), stamp, sections) ==
         StoreWrite::WRITTEN;
}

}  // namespace vorn
