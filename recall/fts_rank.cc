#include "recall/fts_rank.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vorn {

namespace {

// The pointer type the ranking function accepts its state under: SQL text
// cannot make such a pointer, so only rank_matches can call the function.
constexpr const char* kRunType = "vorn_rank_run";
constexpr const char* kRankFunction = "vorn_bm25";

struct RankRun {
  const std::vector<std::string>* terms = nullptr;
  const RowTokenCounts* counts = nullptr;
  size_t cursor = 0;  // where the last row was found in counts
  bool ready = false;
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<double> freq;
  std::vector<RankedRow>* out = nullptr;
};

int count_hit(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<int64_t*>(user);
  return SQLITE_OK;
}

// The query-wide part of bm25: the average row length and each phrase's
// inverse document frequency, with bm25's floor for phrases in more than half
// of the rows.
int prepare_run(RankRun& run, const Fts5ExtensionApi* api, Fts5Context* fts) {
  int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  run.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  // A phrase recurring in the query has the same count each time.
  bool by_term = run.terms && run.terms->size() == static_cast<size_t>(phrases);
  std::map<std::string_view, sqlite3_int64> hits_of_term;
  run.idf.assign(phrases, 0.0);
  for (int i = 0; i < phrases; i++) {
    sqlite3_int64 hits = 0;
    auto known = by_term ? hits_of_term.find((*run.terms)[i]) : hits_of_term.end();
    if (known != hits_of_term.end()) {
      hits = known->second;
    } else {
      rc = api->xQueryPhrase(fts, i, &hits, count_hit);
      if (rc != SQLITE_OK) return rc;
      if (by_term) hits_of_term[(*run.terms)[i]] = hits;
    }
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    run.idf[i] = idf;
  }
  run.freq.assign(phrases, 0.0);
  run.ready = true;
  return SQLITE_OK;
}

// The row's length from the caller's table. FTS5 visits rows in ascending
// rowid order, so the search starts where the last one was found.
std::optional<int32_t> known_length(RankRun& run, int64_t rowid) {
  if (!run.counts) return std::nullopt;
  std::span<const int64_t> ids = run.counts->rowids;
  size_t lo = 0, hi = ids.size();
  if (run.cursor < ids.size() && ids[run.cursor] <= rowid) {
    lo = run.cursor;
    size_t step = 1;
    while (lo + step < ids.size() && ids[lo + step] < rowid) step *= 2;
    hi = std::min(ids.size(), lo + step + 1);
  }
  size_t at = std::lower_bound(ids.begin() + lo, ids.begin() + hi, rowid) - ids.begin();
  if (at >= ids.size() || ids[at] != rowid) return std::nullopt;
  run.cursor = at;
  return run.counts->tokens[at];
}

void rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval,
                   sqlite3_value** vals) {
  RankRun* run = nval == 1 ? static_cast<RankRun*>(sqlite3_value_pointer(vals[0], kRunType))
                           : nullptr;
  if (!run) {
    sqlite3_result_error(ctx, "vorn_bm25 is internal to search", -1);
    return;
  }
  int rc = run->ready ? SQLITE_OK : prepare_run(*run, api, fts);
  int inst = 0;
  if (rc == SQLITE_OK) {
    std::fill(run->freq.begin(), run->freq.end(), 0.0);
    rc = api->xInstCount(fts, &inst);
  }
  for (int i = 0; rc == SQLITE_OK && i < inst; i++) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK) run->freq[phrase] += 1.0;
  }
  int64_t rowid = api->xRowid(fts);
  double D = 0;
  if (rc == SQLITE_OK) {
    if (std::optional<int32_t> n = known_length(*run, rowid)) {
      D = static_cast<double>(*n);
    } else {
      int n_tokens = 0;
      rc = api->xColumnSize(fts, -1, &n_tokens);
      D = static_cast<double>(n_tokens);
    }
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  // bm25 with k1 = 1.2 and b = 0.75, term for term as FTS5 computes it.
  const double k1 = 1.2;
  const double b = 0.75;
  double score = 0.0;
  for (size_t i = 0; i < run->idf.size(); i++) {
    double f = run->freq[i];
    score += run->idf[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * D / run->avgdl)));
  }
  run->out->push_back(RankedRow{-1.0 * score, rowid});
  sqlite3_result_int(ctx, 0);
}

bool register_rank_function(Db& db) {
  fts5_api* api = nullptr;
  Stmt st = db.prepare("SELECT fts5(?1)");
  if (!st.valid()) return false;
  sqlite3_bind_pointer(st.get(), 1, &api, "fts5_api_ptr", nullptr);
  st.step();
  if (!api || api->iVersion < 2) return false;
  return api->xCreateFunction(api, kRankFunction, nullptr, rank_function, nullptr) == SQLITE_OK;
}

}  // namespace

std::optional<std::vector<RankedRow>> rank_matches(Db& db, std::string_view fts_query,
                                                   const std::vector<std::string>& terms,
                                                   const RowTokenCounts* counts) {
  // The function sits in the WHERE clause and is false for every row: it
  // collects the rows itself, which saves handing each one back.
  const char* sql = "SELECT 1 FROM messages WHERE messages MATCH ?1 AND vorn_bm25(messages, ?2)";
  Stmt st = db.prepare(sql);
  if (!st.valid()) {
    if (!register_rank_function(db)) return std::nullopt;
    st = db.prepare(sql);
    if (!st.valid()) return std::nullopt;
  }
  std::vector<RankedRow> out;
  RankRun run;
  run.terms = &terms;
  run.counts = counts;
  run.out = &out;
  st.bind(1, fts_query);
  if (sqlite3_bind_pointer(st.get(), 2, &run, kRunType, nullptr) != SQLITE_OK) return std::nullopt;
  if (!st.run()) return std::nullopt;
  return out;
}

}  // namespace vorn
