#include "recall/search/stores/vector_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/standing_workers.h"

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

}  // namespace

VectorBase::~VectorBase() {
  for (const Block& b : own_blocks) {
    if (b.fd < 0) {
      std::free(b.data);
    } else {
      munmap(b.data, b.bytes);
      close(b.fd);
    }
  }
}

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

// Items of `width` bytes appended one after another: into large pages of
// this process, or into an unnamed file in a folder (a process that makes a
// store and keeps nothing of it: the system can write the pages out and drop
// them rather than hold hundreds of megabytes as the process's own). The
// file is written with pwrite from a small buffer, never through a mapping
// (a write to a mapped page the disk has no room for raises a signal, where
// a full disk must be a failure to report; and a write fault a page costs
// more than the copy), and mapped to be read once sealed.
struct VectorBlock {
  size_t width = EMBED_DIMS;
  int8_t* data = nullptr;  // the items; in a file, once sealed
  size_t bytes = 0;        // allocated or mapped
  size_t rows = 0;         // room for this many (large pages)
  size_t count = 0;        // appended
  const std::string* folder = nullptr;  // the file's folder; none: large pages
  int fd = -1;
  std::vector<int8_t> staged;  // not yet written to the file
  size_t written = 0;          // bytes written to the file
  bool claimed = false;        // filled by put() (all of it written)

  VectorBlock(size_t item, const std::string* in) : width(item), folder(in) {}
  VectorBlock(const VectorBlock&) = delete;
  VectorBlock& operator=(const VectorBlock&) = delete;
  ~VectorBlock() {
    if (fd < 0) {
      std::free(data);
      return;
    }
    if (data) munmap(data, bytes);
    close(fd);
  }

  // Room for about `n` items ahead (in a file, only the file).
  bool expect(size_t n) {
    if (folder) {
      if (fd < 0) fd = open(folder->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      return fd >= 0;
    }
    return reserve(n);
  }

  // Appends `n` bytes of `item`, then zeros to the width.
  bool append(const void* item, size_t n) {
    n = std::min(n, width);
    if (folder) {
      constexpr size_t kStaged = size_t{4} << 20;
      if (staged.capacity() == 0) staged.reserve(kStaged);
      const auto* p = static_cast<const int8_t*>(item);
      staged.insert(staged.end(), p, p + n);
      staged.resize(staged.size() + (width - n), 0);
      count++;
      return staged.size() + width <= kStaged || flush();
    }
    if (count == rows && !reserve(std::max<size_t>(rows * 2, 1))) return false;
    int8_t* at = data + count * width;
    std::memcpy(at, item, n);
    std::memset(at + n, 0, width - n);
    count++;
    return true;
  }

  // In a file: room for `n` items after those appended or claimed so far,
  // filled with put() from any thread (no other thread appends meanwhile).
  // The index of the first.
  size_t claim(size_t n) {
    size_t at = count;
    count += n;
    claimed = true;
    return at;
  }

  // Writes `n` items at item `at` of the file. Thread-safe.
  bool put(size_t at, const void* items, size_t n) const {
    const auto* p = static_cast<const char*>(items);
    const size_t bytes = n * width;
    for (size_t done = 0; done < bytes;) {
      ssize_t w = pwrite(fd, p + done, bytes - done, static_cast<off_t>(at * width + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  }

  // The items appended, readable at `data`; false when the file could not
  // be written or mapped.
  bool seal() {
    if (!folder) return true;
    if (fd < 0 || !flush()) return false;
    if (claimed) written = count * width;
    if (written == 0) return true;
    void* p = mmap(nullptr, written, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    data = static_cast<int8_t*>(p);
    bytes = written;
    return true;
  }

  // Hands the memory to `base` to free with it.
  void give_to(VectorBase& base) {
    if (data)
      base.own_blocks.push_back({std::exchange(data, nullptr), bytes, std::exchange(fd, -1)});
  }

 private:
  bool reserve(size_t n) {
    if (n <= rows && data) return true;
    n = std::max<size_t>(n, 1);
    size_t got = 0;
    int8_t* p = allocate_block(n * width, got);
    if (!p) return false;
    if (data) std::memcpy(p, data, count * width);
    std::free(data);
    data = p;
    bytes = got;
    rows = got / width;
    return true;
  }

  bool flush() {
    for (size_t done = 0; done < staged.size();) {
      ssize_t w = pwrite(fd, staged.data() + done, staged.size() - done,
                         static_cast<off_t>(written + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;  // a full disk, among others
      done += static_cast<size_t>(w);
    }
    written += staged.size();
    staged.clear();
    return true;
  }
};

std::atomic<int64_t> part_rows_setting{2048};

// Lays the rows read down one after another, in the order given (rowid
// order): each conversation numbered by its first row, its vector and row
// appended to the blocks. A row of other types is passed over.
struct RowTaker {
  VectorBase& base;
  VectorBlock& block;
  VectorBlock& read;
  std::unordered_map<std::string, uint32_t, SnapshotSessions::Hash, std::equal_to<>> local;
  std::string last_id;
  uint32_t last_session = 0;
  bool in_order = true;
  VectorRow before{};
  size_t taken = 0;

  RowTaker(VectorBase& b, VectorBlock& vectors, VectorBlock& rows)
      : base(b), block(vectors), read(rows) {}

  // The next row's conversation numbered, and whether the rows stay in order.
  VectorRow number(std::string_view id, int64_t ord, int64_t win) {
    if (taken == 0 || id != last_id) {
      last_id = id;
      auto [it, fresh] = local.try_emplace(last_id, static_cast<uint32_t>(base.own_ids.size()));
      if (fresh) base.own_ids.push_back(last_id);
      last_session = it->second;
    }
    VectorRow r{last_session, 0, ord, win};
    if (taken > 0 &&
        (r.session < before.session || (r.session == before.session && r.ord < before.ord)))
      in_order = false;
    before = r;
    taken++;
    return r;
  }

  bool take(std::string_view id, int64_t ord, int64_t win, std::string_view blob) {
    VectorRow r = number(id, ord, win);
    return block.append(blob.data(), blob.size()) && read.append(&r, sizeof r);
  }
};

bool usable_row(Stmt& st) {
  return st.column_type(1) == SQLITE_TEXT && st.column_type(2) == SQLITE_INTEGER &&
         st.column_type(3) == SQLITE_INTEGER && st.column_type(4) == SQLITE_BLOB;
}

// The usable rows of one part of the table (rowids [from, to]), as read by
// whichever thread took it, kept until the parts before it are laid down.
struct ReadPart {
  struct Row {
    uint32_t id;  // into ids
    int64_t ord, win;
  };
  std::vector<std::string> ids;
  std::vector<Row> rows;
  std::string data;  // a vector a row, zeros past its stored end
  std::vector<VectorRow> laid;  // the rows as laid down

  // Reads the part into room kept from the part read before (fresh memory
  // costs a page fault a page).
  bool read(Stmt& st, int64_t from, int64_t to) {
    ids.clear();
    rows.clear();
    data.clear();
    st.reset();
    st.bind(1, from).bind(2, to);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
      if (!usable_row(st)) continue;
      std::string_view id = st.text_view(1);
      if (ids.empty() || ids.back() != id) ids.emplace_back(id);
      std::string_view blob = st.blob_view(4);
      size_t n = std::min(blob.size(), EMBED_DIMS);
      rows.push_back({static_cast<uint32_t>(ids.size() - 1), st.int64(2), st.int64(3)});
      data.append(blob.data(), n);
      data.append(EMBED_DIMS - n, '\0');
    }
    return rc == SQLITE_DONE;
  }
};

// Rowids [lo, hi] read in parts by the caller (on `db`) and the helpers (on
// connections of their own that see the same state), laid down in part
// order by whichever thread finishes the part that is next: the same rows
// in the same order as one read of the whole table (the conversations
// numbered in that order). At most a few parts
// wait to be laid down at any time, so that what is held in memory meanwhile
// does not grow with the table. False when a read or a write fails.
bool read_in_parts(Db& db, const VectorReadHelpers& h, int64_t lo, int64_t hi, RowTaker& taker) {
  const int64_t part_rows = part_rows_setting.load();
  const size_t parts = static_cast<size_t>((hi - lo) / part_rows + 1);
  const size_t workers = h.helpers + 1;
  const size_t window = workers + 1;
  std::mutex mu;
  std::condition_variable moved;
  size_t next = 0, laid = 0;
  bool failed = false;
  std::vector<std::unique_ptr<ReadPart>> done(parts);
  std::vector<std::unique_ptr<ReadPart>> spare;  // laid down, their room kept
  // Into a file, each part's rows and vectors are written where they belong
  // by the thread that laid it down, side by side with the others; into
  // memory (which may move as it grows) under the lock.
  const bool in_file = taker.block.folder != nullptr;
  auto worker = [&](size_t w) {
    std::optional<Db> own;
    Db* conn = &db;
    if (w == 0 && h.beside) h.beside();
    if (w > 0) {
      own = Db::open(h.index_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, 5000);
      // A scan reads each page once: a small page cache is enough.
      if (!own || !own->exec("PRAGMA query_only = 1") || !own->exec("PRAGMA cache_size = -256") ||
          !own->exec("BEGIN"))
        return;
      conn = &*own;
      Stmt span = conn->prepare("SELECT min(rowid), max(rowid) FROM vectors");
      if (!h.same_state || !h.same_state(*conn) || !span.next() || span.int64(0) != lo ||
          span.int64(1) != hi)
        return;
    }
    Stmt st = conn->prepare(
        "SELECT rowid, session_id, ord, win, vec FROM vectors WHERE rowid >= ?1 AND rowid <= ?2 "
        "ORDER BY rowid");
    for (;;) {
      size_t k;
      std::unique_ptr<ReadPart> part;
      {
        std::unique_lock<std::mutex> lock(mu);
        moved.wait(lock, [&] { return failed || next >= parts || next < laid + window; });
        if (failed || next >= parts) break;
        k = next++;
        if (!spare.empty()) {
          part = std::move(spare.back());
          spare.pop_back();
        }
      }
      if (!part) part = std::make_unique<ReadPart>();
      int64_t from = lo + static_cast<int64_t>(k) * part_rows;
      bool ok = part->read(st, from, std::min(hi, from + part_rows - 1));
      // Parts laid down by this thread whose rows and vectors it writes to
      // the file after letting go of the lock, and where.
      std::vector<std::pair<std::unique_ptr<ReadPart>, size_t>> to_put;
      {
        std::lock_guard<std::mutex> lock(mu);
        done[k] = std::move(part);
        failed = failed || !ok;
        while (!failed && laid < parts && done[laid]) {
          std::unique_ptr<ReadPart> p = std::move(done[laid++]);
          if (in_file) {
            p->laid.clear();
            for (const ReadPart::Row& r : p->rows)
              p->laid.push_back(taker.number(p->ids[r.id], r.ord, r.win));
            size_t at = taker.block.claim(p->rows.size());
            taker.read.claim(p->rows.size());
            to_put.emplace_back(std::move(p), at);
            continue;
          }
          for (size_t i = 0; i < p->rows.size() && !failed; i++) {
            const ReadPart::Row& r = p->rows[i];
            failed = !taker.take(p->ids[r.id], r.ord, r.win,
                                 std::string_view(p->data).substr(i * EMBED_DIMS, EMBED_DIMS));
          }
          spare.push_back(std::move(p));
        }
        moved.notify_all();
      }
      if (to_put.empty()) continue;
      bool put = true;
      for (const auto& [p, at] : to_put)
        put = put && taker.block.put(at, p->data.data(), p->rows.size()) &&
              taker.read.put(at, p->laid.data(), p->rows.size());
      std::lock_guard<std::mutex> lock(mu);
      failed = failed || !put;
      for (auto& [p, at] : to_put) spare.push_back(std::move(p));
      moved.notify_all();
    }
    st = Stmt();
    if (own) own->exec("COMMIT");
  };
  run_side_by_side(workers, h.helpers, worker);
  return !failed && laid == parts;
}

}  // namespace

void set_vector_read_part_rows(int64_t rows) { part_rows_setting = std::max<int64_t>(1, rows); }

std::shared_ptr<const VectorBase> read_vector_base(Db& db, VectorStamp stamp,
                                                   const std::string* scratch_folder,
                                                   const VectorReadHelpers* helpers) {
  auto base = std::make_shared<VectorBase>();
  // The vectors go straight into one block of large pages, sized by the span
  // of rowids (no more rows than that can exist; pages never written are
  // never faulted in), so that each vector is copied once and its memory
  // faulted in once, whatever the size of the table. Their rows go into
  // another beside it.
  VectorBlock block(EMBED_DIMS, scratch_folder);
  VectorBlock read(sizeof(VectorRow), scratch_folder);
  auto expect = [&](size_t n) { return block.expect(n) && read.expect(n); };
  int64_t lo = 0, hi = 0;
  {
    Stmt span = db.prepare("SELECT min(rowid), max(rowid) FROM vectors");
    if (span.next()) {
      lo = span.int64(0);
      hi = span.int64(1);
    }
    int64_t n = span.is_null(0) ? 0 : hi - lo + 1;
    // A span far beyond any real table (rowids chosen by hand) or a system
    // that will not promise that much starts small and grows instead.
    constexpr int64_t kMostAtOnce = int64_t{1} << 22;
    if (!expect(static_cast<size_t>(std::clamp<int64_t>(n, 1, kMostAtOnce))) &&
        !expect(size_t{1} << 16))
      return nullptr;
  }
  // Read in rowid order, then laid out by conversation and turn; a stable
  // order keeps the rows of one turn in rowid order, which decides between
  // two windows of equal similarity.
  RowTaker taker{*base, block, read};
  int64_t last_rowid = 0;
  // Side by side only when there is more than one part to read.
  if (helpers && helpers->helpers > 0 && !helpers->index_file.empty() &&
      hi - lo >= part_rows_setting.load()) {
    if (!read_in_parts(db, *helpers, lo, hi, taker)) return nullptr;
    last_rowid = std::max<int64_t>(hi, 0);
  } else {
    if (helpers && helpers->beside) helpers->beside();
    Stmt st = db.prepare("SELECT rowid, session_id, ord, win, vec FROM vectors");
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
      last_rowid = std::max(last_rowid, st.int64(0));
      if (!usable_row(st)) continue;
      if (!taker.take(st.text_view(1), st.int64(2), st.int64(3), st.blob_view(4))) return nullptr;
    }
    if (rc != SQLITE_DONE) return nullptr;
  }
  const bool in_order = taker.in_order;
  if (!block.seal() || !read.seal()) return nullptr;
  const size_t count = read.count;
  stamp.last_rowid = last_rowid;
  base->stamp = stamp;

  // Conversations in the order their first vector was read; within one, by
  // turn, then as read. The indexing pass stores a conversation's vectors
  // together, turn by turn, so the rows usually are in that order already.
  auto read_row = [&](size_t i) { return reinterpret_cast<const VectorRow*>(read.data) + i; };
  const VectorRow* rows = read_row(0);
  const int8_t* data = block.data;
  VectorBlock sorted(EMBED_DIMS, scratch_folder);
  VectorBlock sorted_rows(sizeof(VectorRow), scratch_folder);
  if (!in_order) {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const VectorRow &x = *read_row(a), &y = *read_row(b);
      if (x.session != y.session) return x.session < y.session;
      return x.ord < y.ord;
    });
    if (!sorted.expect(count) || !sorted_rows.expect(count)) return nullptr;
    for (size_t i = 0; i < count; i++)
      if (!sorted.append(block.data + size_t{order[i]} * EMBED_DIMS, EMBED_DIMS) ||
          !sorted_rows.append(read_row(order[i]), sizeof(VectorRow)))
        return nullptr;
    if (!sorted.seal() || !sorted_rows.seal()) return nullptr;
    rows = reinterpret_cast<const VectorRow*>(sorted_rows.data);
    data = sorted.data;
  }
  for (size_t i = 0; i < count; i++) {
    uint32_t s = rows[i].session;
    if (base->own_ranges.empty() || base->own_ranges.back().session != s)
      base->own_ranges.push_back({s, static_cast<uint32_t>(i), static_cast<uint32_t>(i)});
    base->own_ranges.back().end = static_cast<uint32_t>(i + 1);
  }
  for (const std::string& id : base->own_ids) base->ids.push_back(id);
  base->run.rows = std::span<const VectorRow>(rows, count);
  base->run.ranges = base->own_ranges;
  base->run.data = data;
  // What is not handed over is freed here (the blocks read into, once sorted).
  (in_order ? block : sorted).give_to(*base);
  (in_order ? read : sorted_rows).give_to(*base);
  return base;
}

std::shared_ptr<const VectorBase> open_vector_cache(const std::string& path, int64_t file_id,
                                                    int64_t removals, int64_t max_rowid,
                                                    VectorCheck check) {
  std::shared_ptr<const SharedStore> store = open_shared_store(path, std::string_view(kKind, 8));
  if (!store || store->sections() != SECTIONS) return nullptr;
  const StoreStamp& stamp = store->stamp();
  if (stamp[0] != file_id || stamp[1] > removals ||
      (stamp[1] == removals && stamp[2] > max_rowid) ||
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
  std::vector<uint8_t> seen(sessions, 0);
  for (const VectorRun::Range& r : base->run.ranges) {
    if (r.session >= sessions || seen[r.session] || r.begin != next || r.end < r.begin ||
        r.end > n_rows)
      return nullptr;
    seen[r.session] = 1;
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
  // Read from a mapped store through its guard.
  sections[ROWS].add(base.run.rows, base.store.get());
  sections[IDS].add(std::string_view(ids));
  sections[DATA].add(std::span<const int8_t>(base.run.data, base.run.rows.size() * EMBED_DIMS),
                     base.store.get());
  StoreStamp stamp{base.stamp.file_id,
                   base.stamp.removals,
                   base.stamp.last_rowid,
                   static_cast<int64_t>(EMBED_DIMS),
                   0,
                   0};
  return write_shared_store(path, std::string_view(kKind, 8), stamp, sections) ==
         StoreWrite::WRITTEN;
}

VectorWrite write_vector_cache(const std::string& path, const VectorStamp& stamp,
                               const std::vector<std::string_view>& ids,
                               std::span<const VectorRun::Range> ranges,
                               std::span<const VectorRow> rows,
                               const std::vector<VectorData>& data) {
  std::string id_bytes;
  for (std::string_view id : ids) {
    uint32_t n = static_cast<uint32_t>(id.size());
    id_bytes.append(reinterpret_cast<const char*>(&n), 4);
    id_bytes.append(id);
  }
  StoreSection sections[SECTIONS];
  sections[RANGES].add(ranges);
  sections[ROWS].add(rows);
  sections[IDS].add(std::string_view(id_bytes));
  for (const VectorData& part : data)
    sections[DATA].add(std::span<const int8_t>(part.at, part.rows * EMBED_DIMS), part.from);
  StoreStamp st{
      stamp.file_id, stamp.removals, stamp.last_rowid, static_cast<int64_t>(EMBED_DIMS), 0, 0};
  switch (write_shared_store(path, std::string_view(kKind, 8), st, sections)) {
    case StoreWrite::WRITTEN:
      return VectorWrite::WRITTEN;
    case StoreWrite::BUSY:
      return VectorWrite::BUSY;
    case StoreWrite::FAILED:
      break;
  }
  return VectorWrite::FAILED;
}

}  // namespace vorn
