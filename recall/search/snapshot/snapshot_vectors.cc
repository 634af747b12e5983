#include "recall/search/snapshot/snapshot_vectors.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "index/removals.h"

namespace vorn {

std::shared_ptr<SnapshotVectors> attach_base(std::shared_ptr<const VectorBase> base,
                                             SnapshotSessions& sessions) {
  auto out = std::make_shared<SnapshotVectors>();
  out->base = base;
  out->base_run = base->run;
  out->last_rowid = base->stamp.last_rowid;
  out->removals = base->stamp.removals;
  out->base_sessions.reserve(base->ids.size());
  for (std::string_view id : base->ids) out->base_sessions.push_back(sessions.find_or_add(id));
  return out;
}

namespace {

// Vectors read from the table for the tail, before they are laid out: each
// one's conversation, turn and window, and where its vector lies in `data`.
struct TailReads {
  struct Added {
    uint32_t session;
    int64_t ord, win;
    size_t at;
  };
  std::vector<Added> added;
  std::vector<int8_t> data;

  // Keeps the vector of the statement's row (ord, win and vec from column
  // `col` on); a row of other types is passed over.
  void keep(Stmt& st, uint32_t session, int col) {
    if (st.column_type(col) != SQLITE_INTEGER || st.column_type(col + 1) != SQLITE_INTEGER ||
        st.column_type(col + 2) != SQLITE_BLOB)
      return;
    std::string_view blob = st.blob_view(col + 2);
    size_t at = data.size();
    data.resize(at + EMBED_DIMS, 0);
    std::memcpy(data.data() + at, blob.data(), std::min(blob.size(), EMBED_DIMS));
    added.push_back({session, st.int64(col), st.int64(col + 1), at});
  }
};

// The conversations whose vectors a removal touched since v.removals, marked
// in `reread` and listed once each in `reread_list`, and the rowid above
// which vectors are new since (`from`, lowered to where the largest rowid
// fell meanwhile); false when the record of removals cannot say.
bool removed_since(const SnapshotVectors& v, SnapshotSessions& sessions, Db& db, int64_t now,
                   std::vector<uint8_t>& reread, std::vector<uint32_t>& reread_list,
                   int64_t& from) {
  if (now == v.removals) return true;
  std::optional<std::vector<std::string>> ids = sessions_revectored_since(db, v.removals);
  std::optional<std::optional<int64_t>> top = vector_top_since(db, v.removals);
  if (!ids || !top || now < v.removals) return false;
  if (*top) from = std::min(from, **top);
  for (const std::string& id : *ids) {
    uint32_t i = sessions.find_or_add(id);
    if (i >= reread.size()) reread.resize(i + 1, 0);
    if (!reread[i]) reread_list.push_back(i);
    reread[i] = 1;
  }
  return true;
}

// Marks the conversations read again dead in the base, and takes their
// ranges out of the tail.
void take_out_reread(SnapshotVectors& v, const std::vector<uint8_t>& reread) {
  if (v.base_dead.size() != v.base_run.ranges.size())
    v.base_dead.assign(v.base_run.ranges.size(), 0);
  for (size_t k = 0; k < v.base_run.ranges.size(); k++) {
    uint32_t s = v.base_sessions[v.base_run.ranges[k].session];
    if (s < reread.size() && reread[s]) v.base_dead[k] = 1;
  }
  // Their ranges taken out of the tail, the others moved up in place.
  bool any = false;
  for (const VectorRun::Range& r : v.tail_ranges) any = any || reread[r.session];
  if (any) {
    std::vector<VectorRun::Range> kept;
    uint32_t w = 0;
    for (const VectorRun::Range& r : v.tail_ranges) {
      if (reread[r.session]) continue;
      uint32_t n = r.end - r.begin;
      if (w != r.begin) {
        std::memmove(v.tail_rows.data() + w, v.tail_rows.data() + r.begin, n * sizeof(VectorRow));
        std::memmove(v.tail_data.data() + size_t{w} * EMBED_DIMS,
                     v.tail_data.data() + size_t{r.begin} * EMBED_DIMS, size_t{n} * EMBED_DIMS);
      }
      kept.push_back({r.session, w, w + n});
      w += n;
    }
    v.tail_rows.resize(w);
    v.tail_data.resize(size_t{w} * EMBED_DIMS);
    v.tail_ranges = std::move(kept);
  }
}

// Reads the conversations `reread_list` whole and the vectors above rowid
// `from` of the others (a conversation first met there is added to
// `sessions` and `reread`); false when a read fails.
bool read_tail_rows(Db& db, SnapshotSessions& sessions, const std::vector<uint32_t>& reread_list,
                    std::vector<uint8_t>& reread, int64_t from, TailReads& reads) {
  int rc;
  if (!reread_list.empty()) {
    // Read whole, each turn's rows in the order stored.
    Stmt st = db.prepare(
        "SELECT ord, win, vec FROM vectors WHERE session_id = ?1 ORDER BY ord, rowid");
    for (uint32_t s : reread_list) {
      st.reset();
      st.bind(1, sessions.ids[s]);
      while ((rc = st.step()) == SQLITE_ROW) reads.keep(st, s, 0);
      if (rc != SQLITE_DONE) return false;
    }
  }
  {
    Stmt st = db.prepare(
        "SELECT rowid, session_id, ord, win, vec FROM vectors WHERE rowid > ?1 ORDER BY rowid");
    st.bind(1, from);
    std::string last_id;
    uint32_t last_session = 0;
    bool any = false;
    while ((rc = st.step()) == SQLITE_ROW) {
      if (st.column_type(1) != SQLITE_TEXT) continue;
      std::string_view id = st.text_view(1);
      if (!any || id != last_id) {
        last_id = id;
        last_session = sessions.find_or_add(last_id);
        if (last_session >= reread.size()) reread.resize(last_session + 1, 0);
        any = true;
      }
      if (reread[last_session]) continue;  // read whole above
      reads.keep(st, last_session, 2);
    }
    if (rc != SQLITE_DONE) return false;
  }
  return true;
}

// Whether every turn read is new to the snapshot: a turn that has vectors in
// it already cannot gain more without its conversation having been recorded.
// False also when the base lies in a mapped store another program cut.
bool all_turns_new(const SnapshotVectors& v, const SnapshotSessions& sessions,
                   const std::vector<uint8_t>& reread, const TailReads& reads) {
  std::vector<uint32_t> base_of(sessions.ids.size(), UINT32_MAX);
  for (size_t k = 0; k < v.base_run.ranges.size(); k++) {
    if (!v.base_dead.empty() && v.base_dead[k]) continue;
    base_of[v.base_sessions[v.base_run.ranges[k].session]] = static_cast<uint32_t>(k);
  }
  auto has_turn = [](const VectorRun& run, const VectorRun::Range& r, int64_t ord) {
    auto first = run.rows.begin() + r.begin, last = run.rows.begin() + r.end;
    auto it = std::lower_bound(first, last, ord,
                               [](const VectorRow& row, int64_t o) { return row.ord < o; });
    return it != last && it->ord == ord;
  };
  // A conversation may have several ranges in the tail (one per time it
  // grew); each turn lies in one of them.
  std::vector<std::vector<uint32_t>> tail_of(sessions.ids.size());
  for (size_t k = 0; k < v.tail_ranges.size(); k++)
    tail_of[v.tail_ranges[k].session].push_back(static_cast<uint32_t>(k));
  VectorRun tail = v.tail_run();
  bool known = false;
  auto look = [&] {
    for (const TailReads::Added& a : reads.added) {
      if (reread[a.session]) continue;
      known = known || (base_of[a.session] != UINT32_MAX &&
                        has_turn(v.base_run, v.base_run.ranges[base_of[a.session]], a.ord));
      for (uint32_t k : tail_of[a.session]) known = known || has_turn(tail, tail.ranges[k], a.ord);
      if (known) return;
    }
  };
  // The base's rows may lie in a mapped store, which another program may
  // have cut: such a store is not read, and the snapshot is made anew.
  const SharedStore* store = v.base ? v.base->store.get() : nullptr;
  if (store ? !store->intact() || !store->guarded(look) : (look(), false)) return false;
  return !known;
}

  // Appended to the tail as ranges of their own, laid out as the base is: by
  // conversation in the order first read, then turn, then as read. Nothing
  // already in the tail moves, so bringing the snapshot up to date costs what
  // was added, not what the tail holds.
void append_to_tail(SnapshotVectors& v, const SnapshotSessions& sessions,
                    const TailReads& reads) {
  const std::vector<TailReads::Added>& added = reads.added;
  std::vector<uint32_t> order(added.size());
  for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
  std::vector<uint32_t> rank(sessions.ids.size(), UINT32_MAX);
  uint32_t next_rank = 0;
  for (const TailReads::Added& a : reads.added)
    if (rank[a.session] == UINT32_MAX) rank[a.session] = next_rank++;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    if (added[x].session != added[y].session)
      return rank[added[x].session] < rank[added[y].session];
    return added[x].ord < added[y].ord;
  });
  size_t first = v.tail_rows.size();
  v.tail_rows.reserve(first + added.size());
  v.tail_data.resize((first + added.size()) * EMBED_DIMS);
  for (size_t i = 0; i < order.size(); i++) {
    const TailReads::Added& a = reads.added[order[i]];
    size_t row = first + i;
    std::memcpy(v.tail_data.data() + row * EMBED_DIMS, reads.data.data() + a.at, EMBED_DIMS);
    v.tail_rows.push_back({a.session, 0, a.ord, a.win});
    if (i == 0 || v.tail_ranges.back().session != a.session)
      v.tail_ranges.push_back({a.session, static_cast<uint32_t>(row), static_cast<uint32_t>(row)});
    v.tail_ranges.back().end = static_cast<uint32_t>(row + 1);
  }
}

}  // namespace

void add_tail(SnapshotVectors& v, SnapshotSessions& sessions, Db& db, int64_t now, bool& ok) {
  std::vector<uint8_t> reread(sessions.ids.size(), 0);
  std::vector<uint32_t> reread_list;
  int64_t from = v.last_rowid;
  if (!removed_since(v, sessions, db, now, reread, reread_list, from)) {
    ok = false;
    return;
  }
  reread.resize(sessions.ids.size(), 0);
  std::optional<int64_t> largest = largest_vector_rowid(db);
  if (!largest) {
    ok = false;
    return;
  }
  if (!reread_list.empty()) take_out_reread(v, reread);
  TailReads reads;
  if (!read_tail_rows(db, sessions, reread_list, reread, from, reads)) {
    ok = false;
    return;
  }
  v.last_rowid = *largest;
  v.removals = now;
  if (reads.added.empty()) return;
  if (!all_turns_new(v, sessions, reread, reads)) {
    ok = false;
    return;
  }
  append_to_tail(v, sessions, reads);
}

namespace {

// Whether the store to write is the base as it lies: read from the table
// (not mapped), nothing added or taken out since, its conversations in the
// order of its own numbering (as read_vector_base lays them down).
bool base_is_whole(const SnapshotVectors& v) {
  if (!v.base || v.base->store || !v.tail_rows.empty()) return false;
  const VectorRun& run = v.base_run;
  uint32_t next = 0;
  for (size_t k = 0; k < run.ranges.size(); k++) {
    if (v.dead(k) || run.ranges[k].session != k || run.ranges[k].begin != next) return false;
    next = run.ranges[k].end;
  }
  return next == run.rows.size() && v.base->ids.size() == run.ranges.size();
}

}  // namespace

VectorWrite write_snapshot_vectors(const std::string& path, const SnapshotVectors& v,
                                   const SnapshotSessions& sessions, const VectorStamp& stamp) {
  // Such a base is written from where it lies, rows and all: copying a
  // million rows first would cost a server tens of megabytes of its own
  // memory for the length of the write.
  if (base_is_whole(v))
    return write_vector_cache(path, stamp, v.base->ids, v.base_run.ranges, v.base_run.rows,
                              {{v.base_run.data, v.base_run.rows.size(), nullptr}});
  // Where each conversation's vectors lie: its live range in the base, then
  // its ranges in the tail (turns of a conversation that grew, or one read
  // again). Conversations in the order they lie in the base, then the tail.
  // A piece's rows are copies (the base's read through its store's guard);
  // its vectors are handed to the writer where they lie, with the store they
  // lie in.
  struct Piece {
    std::vector<VectorRow> rows;
    const int8_t* data = nullptr;
    const SharedStore* from = nullptr;
    size_t next = 0;
  };
  const SharedStore* store = v.base ? v.base->store.get() : nullptr;
  VectorRun tail = v.tail_run();
  std::vector<uint32_t> order;
  std::vector<std::vector<Piece>> pieces;
  std::vector<uint32_t> slot(sessions.ids.size(), UINT32_MAX);
  auto add = [&](uint32_t s, Piece piece) {
    if (piece.rows.empty()) return;
    if (slot[s] == UINT32_MAX) {
      slot[s] = static_cast<uint32_t>(order.size());
      order.push_back(s);
      pieces.emplace_back();
    }
    pieces[slot[s]].push_back(std::move(piece));
  };
  for (size_t k = 0; k < v.base_run.ranges.size(); k++) {
    if (v.dead(k)) continue;
    const VectorRun::Range& r = v.base_run.ranges[k];
    uint32_t s = v.base_sessions[r.session];
    if (s >= slot.size()) return VectorWrite::FAILED;
    Piece piece;
    piece.rows.resize(r.end - r.begin);
    piece.data = v.base_run.data + size_t{r.begin} * EMBED_DIMS;
    piece.from = store;
    const VectorRow* at = v.base_run.rows.data() + r.begin;
    size_t bytes = piece.rows.size() * sizeof(VectorRow);
    if (store) {
      // A damaged piece is never copied into a store that would vouch for it.
      if (!v.base->verify(k, k + 1))
        return store->broken() ? VectorWrite::FAILED : VectorWrite::DAMAGED;
      if (!store->read(at, bytes, piece.rows.data())) return VectorWrite::FAILED;
    } else {
      std::memcpy(piece.rows.data(), at, bytes);
    }
    add(s, std::move(piece));
  }
  for (const VectorRun::Range& r : v.tail_ranges) {
    if (r.session >= slot.size()) return VectorWrite::FAILED;
    Piece piece;
    piece.rows.assign(tail.rows.begin() + r.begin, tail.rows.begin() + r.end);
    piece.data = tail.data + size_t{r.begin} * EMBED_DIMS;
    add(r.session, std::move(piece));
  }
  size_t total = 0;
  for (const std::vector<Piece>& p : pieces)
    for (const Piece& piece : p) total += piece.rows.size();
  if (total >= (uint64_t{1} << 32)) return VectorWrite::FAILED;
  std::vector<VectorRow> rows;
  std::vector<VectorRun::Range> ranges;
  std::vector<VectorData> data;
  std::vector<std::string_view> ids;
  rows.reserve(total);
  for (size_t local = 0; local < order.size(); local++) {
    ids.push_back(sessions.ids[order[local]]);
    uint32_t begin = static_cast<uint32_t>(rows.size());
    // Merged by turn; the pieces hold different turns, each in turn order.
    std::vector<Piece>& p = pieces[local];
    for (;;) {
      Piece* next = nullptr;
      for (Piece& piece : p)
        if (piece.next < piece.rows.size() &&
            (!next || piece.rows[piece.next].ord < next->rows[next->next].ord))
          next = &piece;
      if (!next) break;
      // This piece's turns up to the next turn another piece holds.
      int64_t limit = INT64_MAX;
      for (const Piece& piece : p)
        if (&piece != next && piece.next < piece.rows.size())
          limit = std::min(limit, piece.rows[piece.next].ord);
      size_t from = next->next;
      while (next->next < next->rows.size() && next->rows[next->next].ord < limit) {
        VectorRow row = next->rows[next->next];
        row.session = static_cast<uint32_t>(local);
        row.unused = 0;
        rows.push_back(row);
        next->next++;
      }
      if (next->next == from) return VectorWrite::FAILED;  // a turn in two pieces
      data.push_back({next->data + from * EMBED_DIMS, next->next - from, next->from});
    }
    ranges.push_back({static_cast<uint32_t>(local), begin, static_cast<uint32_t>(rows.size())});
  }
  return write_vector_cache(path, stamp, ids, ranges, rows, data);
}

}  // namespace vorn
