// Search latency over synthetic indexes of 20,000 and 200,000 turns with
// vectors from the bag-of-ids test model. For each query class (a rare term,
// two mid-frequency terms, a term in almost every turn, a natural-language
// question) it prints p50 and p95 of the whole search and of its three parts:
// the full-text list, the vector list (query embedding and scan) and the
// fusion with hit assembly. It also times the first search of the process
// (which builds the in-memory snapshot, or makes it from the shared row store
// an earlier run left beside the index) and the first search after a commit
// of a settings row, of an added conversation, of turns appended, of a
// rewritten conversation, of one vector replaced and of a conversation
// deleted (each with how the snapshot was brought up to date, whether every
// vector was read from the table, and the most the process's anonymous memory
// rose meanwhile), the search of a connection inside a transaction (which
// uses no snapshot), and, as the baseline, the full-text statement and the
// vector statement run literally.
//
//   search_bench [--turns 20000,200000] [--runs 40] [--limit 60] [--data DIR] [--first-only]
//   search_bench --index FILE --model ONNX [--runs 40] [--limit 60] [--first-only]
//
// Its own indexes are of made-up words with a Zipf-like frequency and a few
// real words planted at set rates (a home of neither kind). With --index it
// times the index of a home instead (a realistic one: synthetic_home
// --realistic, indexed and embedded with ONNX by the passes), with the query
// shapes a person types there: one common word, several common words, a
// quoted phrase, a rare word and a question.
//
// With --first-only it times the first search of the process and stops
// there: run it in a loop for the spread of that figure over new processes.
//
// The indexes are built once into DIR (default: bench-data beside the
// program) and reused; building the 200,000-turn one takes a few minutes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "recall/embed/semantic.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/snapshot/store_writers.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using vorn::Db;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

const char* arg(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; i++)
    if (!std::strcmp(argv[i], name)) return argv[i + 1];
  return fallback;
}

// Words of the synthetic conversations: made-up words with a Zipf-like
// frequency, and real words put into a set share of turns.
struct Vocabulary {
  std::vector<std::string> words;
  std::vector<double> cumulative;

  explicit Vocabulary(std::mt19937_64& rng) {
    const char* syllables[] = {"ka",  "lo",  "mi",   "ra",  "to", "ne", "su", "vi", "de", "po",
                               "la",  "ri",  "mo",   "ta",  "ge", "bu", "fi", "sa", "no", "ze",
                               "qua", "pla", "stre", "ing", "er", "on", "al", "ex"};
    double total = 0;
    for (int i = 0; i < 8000; i++) {
      std::string w;
      int n = 2 + static_cast<int>(rng() % 3);
      for (int k = 0; k < n; k++) w += syllables[rng() % std::size(syllables)];
      words.push_back(w);
      total += 1.0 / (i + 1);
      cumulative.push_back(total);
    }
  }
  const std::string& pick(std::mt19937_64& rng) const {
    double x = std::uniform_real_distribution<double>(0, cumulative.back())(rng);
    return words[std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin()];
  }
};

struct Planted {
  const char* word;
  double share;  // of turns
};
// "the" in almost every turn; "parser" and "timeout" each in about one turn
// in twenty; the words of the question at their everyday rates.
const Planted kPlanted[] = {{"the", 0.97},   {"parser", 0.05},  {"timeout", 0.05}, {"we", 0.25},
                            {"in", 0.40},    {"how", 0.10},     {"did", 0.08},     {"fix", 0.06},
                            {"login", 0.02}, {"billing", 0.01}, {"service", 0.03}};
const char* kRare = "zanzibar";
const char* kQuestion = "how did we fix the login timeout in the billing service?";

std::string make_turn(std::mt19937_64& rng, const Vocabulary& vocab, bool assistant) {
  std::uniform_int_distribution<int> length(assistant ? 20 : 5, assistant ? 260 : 60);
  std::vector<std::string> words;
  int n = length(rng);
  for (int i = 0; i < n; i++) words.push_back(vocab.pick(rng));
  std::uniform_real_distribution<double> u(0, 1);
  for (const Planted& p : kPlanted) {
    if (u(rng) >= p.share) continue;
    int times = !std::strcmp(p.word, "the") ? 1 + static_cast<int>(rng() % 4) : 1;
    for (int k = 0; k < times; k++)
      words.insert(words.begin() + static_cast<long>(rng() % (words.size() + 1)), p.word);
  }
  std::string out;
  for (size_t i = 0; i < words.size(); i++) {
    if (i) out += (rng() % 17 == 0) ? ".\n" : " ";
    out += words[i];
  }
  return out;
}

bool build_index(const std::string& path, int turns, const vorn::EmbeddingModel& model) {
  std::optional<Db> db = vorn::open_index_at(path);
  if (!db) return false;
  std::mt19937_64 rng(20000 + turns);
  Vocabulary vocab(rng);
  auto t0 = Clock::now();
  int written = 0;
  int session = 0;
  db->exec("BEGIN");
  while (written < turns) {
    int n = std::min(turns - written, 2 + static_cast<int>(rng() % 37));
    char id[40];
    std::snprintf(id, sizeof id, "%08x-bench-%06d", static_cast<unsigned>(rng()), session);
    std::vector<vorn::Turn> list;
    for (int t = 0; t < n; t++) {
      std::string body = make_turn(rng, vocab, t % 2 == 1);
      if ((written + t) % (turns / 5) == 7) body += std::string(" ") + kRare;
      if ((written + t) % 9973 == 11) body += std::string(" ") + kQuestion;
      list.push_back({t % 2 ? "Assistant" : "You", body});
    }
    std::string project = session % 20 == 0 ? "" : "/work/project-" + std::to_string(session % 40);
    vorn::Session s{id,
                    session % 3 ? "claude-code" : "codex",
                    "Session " + std::to_string(session),
                    "project-" + std::to_string(session % 40),
                    project,
                    "",
                    1700000000000 + session,
                    static_cast<uint32_t>(n),
                    5};
    // Turns before the row: a row claiming turns makes the first write of a
    // conversation without a span look for stray turns in the whole table.
    if (!vorn::put_messages(*db, id, list, "bench") || !vorn::put_session(*db, s)) return false;
    written += n;
    if (++session % 500 == 0) {
      db->exec("COMMIT");
      db->exec("BEGIN");
    }
  }
  db->exec("COMMIT");
  std::printf("  %d turns in %d conversations written in %.1f s\n", written, session,
              ms_since(t0) / 1000);
  t0 = Clock::now();
  vorn::EmbedPassOptions pass;
  pass.budget = std::chrono::hours(10);
  pass.slice_turns = 512;
  vorn::EmbedPassStats stats = vorn::embed_pass(*db, model, pass);
  std::printf("  %zu vectors for %zu turns embedded in %.1f s\n", stats.windows, stats.turns,
              ms_since(t0) / 1000);
  db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return true;
}

// How the search snapshot was brought up to date by the searches since the
// last call: a tally printed beside a figure, e.g. "grown 11, built 1".
struct Refreshes {
  int count[5] = {0, 0, 0, 0, 0};
  void note(const std::string& file) {
    count[static_cast<int>(vorn::last_snapshot_refresh(file))]++;
  }
  std::string text() const {
    const char* names[] = {"none", "reused", "grown", "loaded", "built"};
    std::string out;
    for (int i = 0; i < 5; i++)
      if (count[i])
        out += (out.empty() ? "" : ", ") + std::string(names[i]) + " " + std::to_string(count[i]);
    return out;
  }
};

// The most this process's resident anonymous memory rose above where it
// stood when the sampler started, sampled every few milliseconds.
class MemorySampler {
 public:
  MemorySampler() : start_(anonymous_mb()), peak_(start_), thread_([this] { run(); }) {}
  ~MemorySampler() { finish(); }
  double finish() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return peak_ - start_;
  }

 private:
  static double anonymous_mb() {
    long pages = 0, resident = 0, shared = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld %ld", &pages, &resident, &shared) != 3) resident = shared = 0;
    std::fclose(f);
    return static_cast<double>(resident - shared) * 4096.0 / (1 << 20);
  }
  void run() {
    while (!stop_) {
      peak_ = std::max(peak_.load(), anonymous_mb());
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }
  double start_;
  std::atomic<double> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Stats {
  std::vector<double> v;
  double pct(double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
  }
};

struct Class {
  const char* name;
  std::string query;
};

void bench_index(const std::string& path, int runs, size_t limit,
                 const vorn::EmbeddingModel& model, bool first_only,
                 const std::vector<Class>& classes) {
  std::optional<Db> db = vorn::open_index_at(path);
  if (!db) return;
  {
    vorn::Stmt st = db->prepare(
        "SELECT (SELECT count(*) FROM messages_docsize), "
        "(SELECT count(*) FROM vectors), (SELECT count(*) FROM sessions)");
    if (st.next())
      std::printf("  index: %lld turns, %lld vectors, %lld conversations\n",
                  static_cast<long long>(st.int64(0)), static_cast<long long>(st.int64(1)),
                  static_cast<long long>(st.int64(2)));
  }
  // The process's first search builds the snapshot of the index.
  auto first = Clock::now();
  vorn::hybrid_search(*db, &model, "the", std::nullopt, limit);
  double first_ms = ms_since(first);
  Refreshes first_how;
  first_how.note(path);
  std::printf("  first search of the process, common term: %.1f ms (snapshot %s)\n", first_ms,
              first_how.text().c_str());
  if (first_only) return;
  std::printf("  %-27s %6s | %15s | %15s | %15s | %15s | %15s\n", "query (hits, candidates)", "",
              "whole search", "words only", "full-text list", "vector list", "fusion+assembly");
  std::printf("  %-27s %6s | %7s %7s | %7s %7s | %7s %7s | %7s %7s | %7s %7s\n", "", "", "p50",
              "p95", "p50", "p95", "p50", "p95", "p50", "p95", "p50", "p95");
  for (const Class& c : classes) {
    Stats whole, words, ft, vec, fuse;
    size_t hits = 0, nft = 0, nvec = 0;
    for (int r = -3; r < runs; r++) {
      auto t = Clock::now();
      std::vector<vorn::SearchHit> h =
          vorn::hybrid_search(*db, &model, c.query, std::nullopt, limit);
      double t_whole = ms_since(t);
      t = Clock::now();
      vorn::hybrid_search(*db, nullptr, c.query, std::nullopt, limit);
      double t_words = ms_since(t);
      t = Clock::now();
      std::vector<vorn::FulltextCandidate> f =
          vorn::fulltext_candidates(*db, c.query, std::nullopt);
      double t_ft = ms_since(t);
      t = Clock::now();
      std::vector<vorn::VectorCandidate> v =
          vorn::semantic_candidates(*db, model, c.query, std::nullopt, false);
      double t_vec = ms_since(t);
      t = Clock::now();
      std::vector<vorn::SearchHit> fused = vorn::fused_hits(*db, f, v, limit);
      double t_fuse = ms_since(t);
      if (r < 0) continue;  // warm-up
      whole.v.push_back(t_whole);
      words.v.push_back(t_words);
      ft.v.push_back(t_ft);
      vec.v.push_back(t_vec);
      fuse.v.push_back(t_fuse);
      hits = h.size();
      nft = f.size();
      nvec = v.size();
      if (fused != h) std::printf("  !! the parts and the whole search disagree\n");
    }
    char label[64];
    std::snprintf(label, sizeof label, "(%zu, %zu+%zu)", hits, nft, nvec);
    std::printf(
        "  %-27s %6s | %7.1f %7.1f | %7.1f %7.1f | %7.1f %7.1f | %7.1f %7.1f | %7.1f %7.1f\n",
        c.name, "", whole.pct(0.5), whole.pct(0.95), words.pct(0.5), words.pct(0.95), ft.pct(0.5),
        ft.pct(0.95), vec.pct(0.5), vec.pct(0.95), fuse.pct(0.5), fuse.pct(0.95));
    std::printf("  %-27s\n", label);
  }
  if (classes.size() > 4) return;  // a home's index: its changes are growth_bench's

  // The first search after a commit brings the snapshot up to date (grown by
  // what was added, or built anew); a connection inside a transaction
  // searches without one.
  Stats rebuild, in_txn;
  Refreshes touched_how, grown_how, replaced_how;
  std::optional<Db> other = vorn::open_index_at(path);
  vorn::last_snapshot_refresh(path);  // what the searches above did is not counted
  for (int r = 0; r < 5 && other; r++) {
    vorn::settings_set(*other, "bench.touch", std::to_string(r));
    auto t = Clock::now();
    vorn::hybrid_search(*db, &model, "the", std::nullopt, limit);
    rebuild.v.push_back(ms_since(t));
    touched_how.note(path);
  }
  for (int r = 0; r < 3; r++) {
    db->exec("BEGIN");
    auto t = Clock::now();
    vorn::hybrid_search(*db, &model, "the", std::nullopt, limit);
    in_txn.v.push_back(ms_since(t));
    db->exec("COMMIT");
  }
  std::printf(
      "  first search after a commit (settings row), common term: p50 %.1f ms, p95 %.1f ms"
      " (snapshot %s)\n",
      rebuild.pct(0.5), rebuild.pct(0.95), touched_how.text().c_str());
  // A conversation's row (when new), four turns and their vectors, committed
  // by another connection.
  Stats grown, replaced;
  std::mt19937_64 rng(99);
  auto commit_conversation = [&](const std::string& id, int r, bool is_new) {
    vorn::WriteTxn txn(*other);
    if (is_new)
      vorn::put_session(*other, vorn::Session{id, "codex", "Added", "p", "/work/project-3", "",
                                              1800000000000 + r, 4, 1});
    std::vector<vorn::Turn> turns;
    for (int t = 0; t < 4; t++)
      turns.push_back(
          {t % 2 ? "Assistant" : "You",
           std::string(is_new ? "the login timeout fix number " : "the login timeout rewritten ") +
               std::to_string(r) + " parser " + std::to_string(t)});
    vorn::put_messages(*other, id, turns, is_new ? "added" : "replaced-" + std::to_string(r));
    vorn::Stmt ins = other->prepare(
        "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
        "VALUES (?1, ?2, 0, 0, ?3)");
    for (int t = 0; t < 4; t++) {
      std::string vec(vorn::EMBED_DIMS, static_cast<char>(rng() % 100));
      ins.reset();
      ins.bind(1, id).bind(2, t).bind_blob(3, vec.data(), vec.size());
      ins.run();
    }
    txn.commit();
  };
  double memory_rose = 0;
  uint64_t table_reads = 0;
  auto first_search = [&](Stats& times, Refreshes& how) {
    MemorySampler memory;
    auto t = Clock::now();
    vorn::hybrid_search(*db, &model, "the", std::nullopt, limit);
    times.v.push_back(ms_since(t));
    vorn::wait_for_store_writes(std::chrono::minutes(2));
    memory_rose = std::max(memory_rose, memory.finish());
    how.note(path);
    table_reads += vorn::snapshot_table_reads(path);
  };
  // What each kind of change below cost beyond its time.
  auto costs = [&] {
    std::string out = "memory rose at most " + std::to_string(static_cast<int>(memory_rose)) +
                      " MB, every vector read from the table " + std::to_string(table_reads) +
                      " times";
    memory_rose = 0;
    table_reads = 0;
    return out;
  };
  vorn::snapshot_table_reads(path);
  // Only rows added: a new conversation before each search. Its id is new to
  // the file on every run (one already there from an earlier run would be
  // rewritten, not added).
  std::vector<std::string> added;
  const long long run_id = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  for (int r = 0; r < 12 && other; r++) {
    added.push_back("bench-added-" + std::to_string(run_id) + "-" + std::to_string(r));
    commit_conversation(added.back(), r, true);
    first_search(grown, grown_how);
  }
  std::printf(
      "  first search after a conversation was added (turns and vectors), common term: "
      "p50 %.1f ms, p95 %.1f ms (snapshot %s; %s)\n",
      grown.pct(0.5), grown.pct(0.95), grown_how.text().c_str(), costs().c_str());
  // A conversation that grew (as a live one does while someone works): two
  // turns appended to the longest stored conversation, and their vectors,
  // before each search. Before growth was kept apart from rewrites, this cost
  // what a rewrite costs.
  Stats appended;
  Refreshes appended_how;
  std::string longest;
  if (other) {
    vorn::Stmt st = other->prepare(
        "SELECT session_id FROM turn_spans ORDER BY turns DESC LIMIT 1");
    if (st.next()) longest = st.text(0);
  }
  for (int r = 0; r < 8 && other && !longest.empty(); r++) {
    {
      vorn::WriteTxn txn(*other);
      std::vector<vorn::Turn> turns = vorn::session_messages(*other, longest);
      size_t before = turns.size();
      for (int t = 0; t < 2; t++)
        turns.push_back({t % 2 ? "Assistant" : "You",
                         "the login timeout grew " + std::to_string(run_id) + " " +
                             std::to_string(r) + " parser " + std::to_string(t)});
      vorn::put_messages(*other, longest, turns, "grown-" + std::to_string(r));
      vorn::Stmt ins = other->prepare(
          "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
          "VALUES (?1, ?2, 0, 0, ?3)");
      for (size_t t = before; t < turns.size(); t++) {
        std::string vec(vorn::EMBED_DIMS, static_cast<char>(rng() % 100));
        ins.reset();
        ins.bind(1, longest).bind(2, static_cast<int64_t>(t)).bind_blob(3, vec.data(), vec.size());
        ins.run();
      }
      txn.commit();
    }
    first_search(appended, appended_how);
  }
  std::printf(
      "  first search after turns were appended to a conversation (turns and vectors), "
      "common term: p50 %.1f ms, p95 %.1f ms (snapshot %s; %s)\n",
      appended.pct(0.5), appended.pct(0.95), appended_how.text().c_str(), costs().c_str());
  // Rows taken away as well as added: one of those conversations rewritten
  // (its turns and vectors replaced) before each search.
  for (int r = 0; r < 6 && other && !added.empty(); r++) {
    commit_conversation(added[static_cast<size_t>(r) % added.size()], r, false);
    first_search(replaced, replaced_how);
  }
  std::printf(
      "  first search after a conversation was rewritten (turns and vectors replaced), "
      "common term: p50 %.1f ms, p95 %.1f ms (snapshot %s; %s)\n",
      replaced.pct(0.5), replaced.pct(0.95), replaced_how.text().c_str(), costs().c_str());
  // One vector replaced (as the embedding pass replaces a turn's vector when
  // its text changed), then one of the conversations added above deleted by
  // another program (its turns by their rowids, its span, vectors and row).
  Stats vector_replaced, deleted;
  Refreshes vector_how, deleted_how;
  for (int r = 0; r < 6 && other; r++) {
    vorn::Stmt st = other->prepare(
        "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
        "SELECT session_id, ord, win, digest + 1, vec FROM vectors "
        "WHERE rowid = (SELECT rowid FROM vectors WHERE rowid >= (SELECT max(rowid) / 3 "
        "FROM vectors) ORDER BY rowid LIMIT 1)");
    st.run();
    first_search(vector_replaced, vector_how);
  }
  std::printf(
      "  first search after one vector was replaced, common term: p50 %.1f ms, p95 %.1f ms "
      "(snapshot %s; %s)\n",
      vector_replaced.pct(0.5), vector_replaced.pct(0.95), vector_how.text().c_str(),
      costs().c_str());
  for (size_t r = 0; r < 6 && other && r < added.size(); r++) {
    vorn::WriteTxn txn(*other);
    for (const char* sql :
         {"DELETE FROM messages WHERE rowid BETWEEN (SELECT first_row FROM turn_spans WHERE "
          "session_id = ?1) AND (SELECT last_row FROM turn_spans WHERE session_id = ?1) AND "
          "session_id = ?1",
          "DELETE FROM turn_runs WHERE session_id = ?1", "DELETE FROM turn_spans WHERE session_id = ?1",
          "DELETE FROM vectors WHERE session_id = ?1", "DELETE FROM vectored WHERE session_id = ?1",
          "DELETE FROM seen WHERE session_id = ?1", "DELETE FROM sessions WHERE session_id = ?1"}) {
      vorn::Stmt st = other->prepare(sql);
      st.bind(1, added[added.size() - 1 - r]);
      st.run();
    }
    txn.commit();
    first_search(deleted, deleted_how);
  }
  std::printf(
      "  first search after a conversation was deleted, common term: p50 %.1f ms, p95 %.1f ms "
      "(snapshot %s; %s)\n",
      deleted.pct(0.5), deleted.pct(0.95), deleted_how.text().c_str(), costs().c_str());
  std::printf("  search inside a transaction (no snapshot), common term: p50 %.1f ms\n",
              in_txn.pct(0.5));

  // Baseline: the two statements of the search as written, run literally.
  Stats literal_ft, literal_vec;
  for (int r = 0; r < 3; r++) {
    auto t = Clock::now();
    vorn::Stmt st = db->prepare(
        "SELECT m.session_id, m.rowid, snippet(messages, 2, '«', '»', '…', 18) FROM messages m "
        "JOIN sessions s ON s.session_id = m.session_id "
        "WHERE messages MATCH ?1 AND (?2 IS NULL OR s.project_path = ?2) "
        "ORDER BY bm25(messages) LIMIT ?3");
    st.bind(1, "\"the\"").bind_null(2).bind(3, 60);
    while (st.next()) {
    }
    literal_ft.v.push_back(ms_since(t));
    t = Clock::now();
    vorn::Stmt vs = db->prepare(
        "SELECT v.session_id, v.ord, v.win, v.vec FROM vectors v "
        "JOIN sessions s ON s.session_id = v.session_id "
        "WHERE ?1 IS NULL OR s.project_path = ?1 OR (?2 AND s.project_path = '')");
    vs.bind_null(1).bind(2, 0);
    std::vector<float> q(vorn::EMBED_DIMS, 0.05f);
    float best = 0;
    while (vs.next()) {
      std::string_view b = vs.blob_view(3);
      best = std::max(best, vorn::embedding_similarity(
                                q, std::span<const int8_t>(
                                       reinterpret_cast<const int8_t*>(b.data()), b.size())));
    }
    literal_vec.v.push_back(ms_since(t));
  }
  std::printf(
      "  baseline, literal statements: full-text \"the\" %.1f ms, vector read and scan "
      "%.1f ms\n",
      literal_ft.pct(0.5), literal_vec.pct(0.5));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf(
          "usage: search_bench [--turns 20000,200000] [--runs 40] [--limit 60] [--data DIR]\n"
          "                    [--first-only]\n"
          "Times hybrid search over synthetic indexes (built once into DIR, default\n"
          "bench-data beside the program) and prints p50/p95 per query class.\n");
      return 0;
    }
  }
  std::string turns_arg = arg(argc, argv, "--turns", "20000,200000");
  const char* index_file = arg(argc, argv, "--index", nullptr);
  int runs = std::atoi(arg(argc, argv, "--runs", "40"));
  bool first_only = false;
  for (int i = 1; i < argc; i++) first_only = first_only || !std::strcmp(argv[i], "--first-only");
  size_t limit = static_cast<size_t>(std::atoi(arg(argc, argv, "--limit", "60")));
  fs::path program = fs::canonical("/proc/self/exe");
  std::string data =
      arg(argc, argv, "--data", (program.parent_path().parent_path() / "bench-data").c_str());
  fs::create_directories(data);
  vorn::EmbeddingModelPtr model = vorn::load_model_from_onnx_only(
      arg(argc, argv, "--model", (std::string(VORN_TEST_MODELS_DIR) + "/bag.onnx").c_str()));
  if (!model) {
    std::fprintf(stderr, "search_bench: cannot load the model\n");
    return 1;
  }
  if (index_file) {
    std::printf("%s\n", index_file);
    bench_index(index_file, runs, limit, *model, first_only,
                {{"one common word", "cache"},
                 {"several common words", "the test does not work"},
                 {"three words", "stale cache loader"},
                 {"quoted phrase", "\"the login timeout\""},
                 {"rare word", "zanzibar"},
                 {"question", "how did we fix the login timeout in the billing service?"}});
    vorn::wait_for_store_writes(std::chrono::minutes(2));
    return 0;
  }
  size_t at = 0;
  while (at < turns_arg.size()) {
    size_t comma = turns_arg.find(',', at);
    int turns = std::atoi(turns_arg.substr(at, comma - at).c_str());
    at = comma == std::string::npos ? turns_arg.size() : comma + 1;
    if (turns <= 0) continue;
    std::string path = data + "/search-" + std::to_string(turns) + "-v1.sqlite";
    std::printf("%d turns (%s)\n", turns, path.c_str());
    if (!fs::exists(path)) {
      std::string building = path + ".building";
      for (const char* s : {"", "-wal", "-shm"}) fs::remove(building + s);
      if (!build_index(building, turns, *model)) {
        std::fprintf(stderr, "search_bench: cannot build %s\n", building.c_str());
        return 1;
      }
      for (const char* s : {"-wal", "-shm"}) fs::remove(building + s);
      fs::rename(building, path);
    }
    bench_index(path, runs, limit, *model, first_only,
                {{"rare term", kRare},
                 {"two mid-frequency terms", "parser timeout"},
                 {"term in almost every turn", "the"},
                 {"natural-language question", kQuestion}});
  }
  // As the programs do before they exit: the shared stores the last rebuild
  // started are there for the next run, whose first search would otherwise
  // read the index whole.
  vorn::wait_for_store_writes(std::chrono::minutes(2));
  return 0;
}
