/*
 * Starts background writes of the shared vector and row stores on detached threads, counted in
 * `writers` so that wait_for_store_writes can block until they end. For each FileCache, the
 * writing_store and writing_rows flags let one writer of each kind run at a time. A call made
 * meanwhile only sets store_again or rows_again, and the finishing writer starts the next write
 * under c->mu. A finished vector write is mapped back, and the snapshot's vectors switch to the
 * mapping only if they are still the ones that were written.
 */
#include "recall/search/snapshot/store_writers.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "recall/search/stores/row_cache.h"
#include "recall/search/stores/vector_cache.h"

namespace vorn {

namespace {

// Writers of shared vector stores still at work (see wait_for_store_writes).
std::mutex writers_mu;
std::condition_variable writers_done;
// Writer threads of both kinds that have started and not yet finished; guarded by writers_mu.
int writers = 0;

// Runs `work` on a thread of its own, counted among the writers that
// wait_for_store_writes waits for; false when no thread could be started.
template <typename Work>
bool start_writer(Work work) {
  {
    std::lock_guard<std::mutex> lock(writers_mu);
    // Raised before the thread is made, so a wait that begins right after this call cannot find
    // zero first.
    writers++;
  }
  auto finished = [] {
    std::lock_guard<std::mutex> lock(writers_mu);
    writers--;
    writers_done.notify_all();
  };
  try {
    std::thread([work = std::move(work), finished]() mutable {
      struct Done {
        decltype(finished) f;
        // Gives the count back once work has returned.
        ~Done() { f(); }
      } done{finished};
      work();
    }).detach();
  } catch (const std::system_error&) {
    // No thread will run finished, so the count raised above is given back here.
    finished();
    return false;
  }
  return true;
}

}  // namespace

// Example: a base read from the table and not mapped is due at once; a mapped base is due only
// once its tail holds more than kTailVectors rows.
bool store_due(const SnapshotVectors& v) {
  return (v.base && !v.base->mapped) ||
         static_cast<int64_t>(v.tail_rows.size()) > kTailVectors;
}

void write_vectors_later(const std::shared_ptr<FileCache>& c) {
  if (!c->vectors) return;
  if (c->writing_store) {
    // The running writer sees this when it is done and writes again from the vectors current then.
    c->store_again = true;
    return;
  }
  c->writing_store = true;
  std::shared_ptr<const SnapshotVectors> v = c->vectors;
  std::shared_ptr<const SnapshotSessions> sessions = c->sessions;
  // The file id comes from the base when there is one, else from the marks.
  VectorStamp stamp{c->marks.file_id, v->removals, v->last_rowid};
  if (v->base) stamp.file_id = v->base->stamp.file_id;
  auto work = [c, v, sessions, stamp] {
    std::string path = vector_cache_path(c->file);
    VectorWrite written = write_snapshot_vectors(path, *v, *sessions, stamp);
    std::shared_ptr<const VectorBase> mapped;
    if (written == VectorWrite::WRITTEN)
      mapped = open_vector_cache(path, stamp.file_id, stamp.removals, stamp.last_rowid,
                                 VectorCheck::LIST);
    std::lock_guard<std::mutex> lock(c->mu);
    c->writing_store = false;
    // Damage is recorded only while the snapshot still stands on the base that failed;
    // damaged_file lets later openings pass that file over.
    if (written == VectorWrite::DAMAGED && c->vectors && c->vectors->base == v->base) {
      c->store_damaged = true;
      if (v->base && v->base->store) c->damaged_file = v->base->store->file();
    }
    // A rewrite starts only if the vectors changed during this write and are still due; no swap
    // follows, as c->vectors is no longer v.
    if (std::exchange(c->store_again, false) && c->vectors && c->vectors != v &&
        store_due(*c->vectors)) {
      write_vectors_later(c);
      return;
    }
    if (!mapped || c->vectors != v || !c->sessions) return;
    // The file holds exactly what the snapshot's vectors held.
    if (mapped->run.rows.size() != v->size() -
                                       [&] {
                                         // Example: 1000 base rows with one dead range of 50, plus
                                         // 200 tail rows, give 1150; a file of any other size is
                                         // not swapped in.
                                         size_t dead = 0;
                                         for (size_t k = 0; k < v->base_run.ranges.size(); k++)
                                           if (v->dead(k))
                                             dead += v->base_run.ranges[k].end -
                                                     v->base_run.ranges[k].begin;
                                         return dead;
                                       }())
      return;
    auto swapped = std::make_shared<SnapshotVectors>();
    swapped->base = mapped;
    swapped->base_run = mapped->run;
    swapped->removals = stamp.removals;
    swapped->last_rowid = stamp.last_rowid;
    swapped->base_sessions.reserve(mapped->ids.size());
    // Every id in the file must already be in the sessions; one missing leaves c->vectors as it
    // was.
    for (std::string_view id : mapped->ids) {
      std::optional<uint32_t> at = c->sessions->find(id);
      if (!at) return;
      swapped->base_sessions.push_back(*at);
    }
    c->vectors = std::move(swapped);
  };
  // With no thread started, the flag is cleared so that a later call can try again.
  if (!start_writer(std::move(work))) c->writing_store = false;
}

void write_rows_later(const std::shared_ptr<FileCache>& c, Marks marks) {
  if (!c->rows || marks.removals < 0) return;
  if (c->writing_rows) {
    c->rows_again = true;
    return;
  }
  c->writing_rows = true;
  std::shared_ptr<const SnapshotSessions> sessions = c->sessions;
  std::shared_ptr<const SnapshotRows> rows = c->rows;
  auto work = [c, sessions, rows, marks] {
    RowStamp stamp{marks.file_id,    marks.removals,      marks.session_rowid,
                   marks.span_rowid, marks.message_rowid, marks.message_rows};
    write_row_cache(row_cache_path(c->file), stamp, *sessions, *rows);
    std::lock_guard<std::mutex> lock(c->mu);
    c->writing_rows = false;
    // The parts and marks now are of one state (growth since included).
    if (std::exchange(c->rows_again, false)) write_rows_later(c, c->marks);
  };
  if (!start_writer(std::move(work))) c->writing_rows = false;
}

bool wait_for_store_writes(std::chrono::milliseconds at_most) {
  std::unique_lock<std::mutex> lock(writers_mu);
  // False when at_most ran out while writers were still counted.
  return writers_done.wait_for(lock, at_most, [] { return writers == 0; });
}

}  // namespace vorn
