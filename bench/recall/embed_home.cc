// embed_home: brings a large home's index to where embedding passes run to
// the end would leave it, on several threads at once (one pass embeds on one
// thread, and a million turns take it hours).
//
//   HOME=DIR embed_home --model ONNX [--threads 6]
//
// Every conversation not yet recorded as done gets the vectors the pass gives
// its turns (embed_turn, the model loaded as the pass loads it, so that a
// hook loading the same file finds them), written with the pass's rows and
// its done mark (recall/embed/done_mark.h), in transactions of a few conversations. The
// homes of the figures in bench/mcp are made with it, then given one
// `vorn-dev embed` (which finds nothing left and makes the shared stores).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "index/index_db.h"
#include "index/turn_reading.h"
#include "recall/embed/done_mark.h"
#include "recall/embed/semantic.h"

namespace {

using vorn::Db;

struct Done {
  std::string id;
  vorn::DoneMark mark;
  std::vector<std::pair<int64_t, std::vector<vorn::EmbeddingVector>>> turns;
  std::vector<int64_t> digests;
};

bool write(Db& db, std::vector<Done>& batch) {
  vorn::WriteTxn txn(db);
  if (!txn.ok()) return false;
  vorn::Stmt del = db.prepare("DELETE FROM vectors WHERE session_id = ?1");
  vorn::Stmt ins = db.prepare(
      "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  for (Done& d : batch) {
    del.reset();
    del.bind(1, d.id);
    del.run();
    for (size_t t = 0; t < d.turns.size(); t++)
      for (size_t w = 0; w < d.turns[t].second.size(); w++) {
        ins.reset();
        ins.bind(1, d.id)
            .bind(2, d.turns[t].first)
            .bind(3, static_cast<int64_t>(w))
            .bind(4, d.digests[t])
            .bind_blob(5, d.turns[t].second[w].data(), d.turns[t].second[w].size());
        ins.run();
      }
    vorn::write_done_mark(db, d.id, d.mark);
  }
  batch.clear();
  return txn.commit();
}

}  // namespace

int main(int argc, char** argv) {
  const char* model_file = vorn::bench::arg(argc, argv, "--model", nullptr);
  int threads = std::atoi(vorn::bench::arg(argc, argv, "--threads", "6"));
  if (!model_file || threads < 1) {
    std::fprintf(stderr, "usage: HOME=DIR embed_home --model ONNX [--threads 6]\n");
    return 2;
  }
  std::optional<Db> db = vorn::open_index();
  if (!db) {
    std::fprintf(stderr, "embed_home: no index under HOME\n");
    return 1;
  }
  std::vector<std::string> ids = vorn::sessions_not_done(*db).value_or(std::vector<std::string>{});
  std::printf("%zu conversations to embed on %d threads\n", ids.size(), threads);
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0};
  std::atomic<size_t> windows{0}, turns_done{0};
  std::mutex write_mu;
  std::vector<Done> pending;
  auto flush = [&](bool all) {
    std::lock_guard<std::mutex> lock(write_mu);
    if (pending.empty() || (!all && pending.size() < 8)) return;
    if (!write(*db, pending)) std::fprintf(stderr, "embed_home: a write failed\n");
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&] {
      vorn::EmbeddingModelPtr model = vorn::load_model_from(model_file);
      std::optional<Db> own = vorn::open_index();
      if (!model || !own) return;
      for (size_t i; (i = next++) < ids.size();) {
        std::optional<int64_t> version = vorn::rows_version(*own, ids[i]);
        std::optional<std::vector<vorn::TurnText>> texts = vorn::session_turn_texts(*own, ids[i]);
        if (!version || !texts || texts->empty()) continue;
        Done d;
        d.id = ids[i];
        d.mark = {vorn::turns_fingerprint(texts->size(), texts->back().rowid), *version};
        for (size_t ord = 0; ord < texts->size(); ord++) {
          std::vector<vorn::EmbeddingVector> v = vorn::embed_turn(*model, (*texts)[ord].body);
          windows += v.size();
          d.digests.push_back(static_cast<int64_t>(vorn::turn_digest((*texts)[ord].body)));
          d.turns.emplace_back(static_cast<int64_t>(ord), std::move(v));
        }
        turns_done += texts->size();
        {
          std::lock_guard<std::mutex> lock(write_mu);
          pending.push_back(std::move(d));
        }
        flush(false);
        if (i % 200 == 0) {
          std::printf("  %zu of %zu conversations, %zu turns, %zu vectors, %.0f s\n", i, ids.size(),
                      turns_done.load(), windows.load(), vorn::bench::ms_since(start) / 1000);
          std::fflush(stdout);
        }
      }
    });
  for (std::thread& w : workers) w.join();
  flush(true);
  db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  std::printf("%zu turns, %zu vectors in %.0f s\n", turns_done.load(), windows.load(),
              vorn::bench::ms_since(start) / 1000);
  return 0;
}
