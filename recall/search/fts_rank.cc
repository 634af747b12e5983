#include "recall/search/fts_rank.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "recall/search/snapshot/phrase_counts.h"

namespace vorn {

namespace {

// The pointer type the ranking function accepts its state under: SQL text
// cannot make such a pointer, so only rank_matches can call the function.
constexpr const char* kRunType = "vorn_rank_run";
constexpr const char* kRankFunction = "vorn_bm25";

struct RankRun {
  const std::vector<std::string>* terms = nullptr;
  const RowTokenCounts* counts = nullptr;
  PhraseCounts* phrases = nullptr;
  // A query of one phrase: the rows are gathered in one pass over the
  // phrase's matches on the first call.
  bool one_phrase = false;
  bool not_one_phrase = false;  // it turned out to be more than one
  size_t cursor = 0;            // where the last row was found in counts
  bool ready = false;
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<double> freq;
  RankedRows* out = nullptr;
  const PhraseBlockCounting* blocks = nullptr;
  // The phrase being counted by blocks (count_block_hit).
  std::vector<int64_t> block_rows;
};

// bm25 with k1 = 1.2 and b = 0.75, term for term as FTS5 computes it: the sum
// over the phrases of idf times the phrase's weight in the row, negated.
double bm25_weight(double f, double D, double avgdl) {
  const double k1 = 1.2;
  const double b = 0.75;
  return (f * (k1 + 1.0)) / (f + k1 * (1 - b + b * D / avgdl));
}

double bm25_score(const std::vector<double>& idf, const double* freq, double D, double avgdl) {
  double score = 0.0;
  for (size_t i = 0; i < idf.size(); i++) score += idf[i] * bm25_weight(freq[i], D, avgdl);
  return -1.0 * score;
}

double inverse_frequency(sqlite3_int64 rows, sqlite3_int64 hits) {
  // Floored as bm25 floors it for phrases in more than half of the rows.
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  return idf <= 0.0 ? 1e-6 : idf;
}

int count_hit(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<int64_t*>(user);
  return SQLITE_OK;
}

// One matching row of a phrase counted by blocks of rowids.
int count_block_hit(const Fts5ExtensionApi* api, Fts5Context* fts, void* user) {
  RankRun& run = *static_cast<RankRun*>(user);
  int64_t rowid = api->xRowid(fts);
  if (rowid < 0) return SQLITE_ERROR;
  size_t b = static_cast<size_t>(rowid / run.blocks->block_rows);
  if (b >= run.block_rows.size()) run.block_rows.resize(b + 1, 0);
  run.block_rows[b]++;
  return SQLITE_OK;
}

// The phrase's row count from the blocks kept, or by counting its rows (one
// pass, by blocks, handed back to be kept).
int count_phrase(RankRun& run, const Fts5ExtensionApi* api, Fts5Context* fts, int i,
                 std::string_view term, sqlite3_int64& hits) {
  if (!run.blocks || run.blocks->block_rows <= 0) {
    hits = 0;
    return api->xQueryPhrase(fts, i, &hits, count_hit);
  }
  if (std::optional<int64_t> known = run.blocks->rows_from_blocks(term)) {
    hits = *known;
    return SQLITE_OK;
  }
  run.block_rows.clear();
  int rc = api->xQueryPhrase(fts, i, &run, count_block_hit);
  if (rc != SQLITE_OK) return rc;
  hits = 0;
  for (int64_t n : run.block_rows) hits += n;
  run.blocks->remember_blocks(term, run.block_rows);
  return SQLITE_OK;
}

int table_averages(RankRun& run, const Fts5ExtensionApi* api, Fts5Context* fts,
                   sqlite3_int64& rows) {
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) run.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  return rc;
}

// The query-wide part of bm25: the average row length and each phrase's
// inverse document frequency.
int prepare_run(RankRun& run, const Fts5ExtensionApi* api, Fts5Context* fts) {
  int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0;
  int rc = table_averages(run, api, fts, rows);
  if (rc != SQLITE_OK) return rc;
  // A phrase recurring in the query has the same count each time.
  bool by_term = run.terms && run.terms->size() == static_cast<size_t>(phrases);
  std::map<std::string_view, sqlite3_int64> hits_of_term;
  run.idf.assign(phrases, 0.0);
  for (int i = 0; i < phrases; i++) {
    sqlite3_int64 hits = 0;
    auto known = by_term ? hits_of_term.find((*run.terms)[i]) : hits_of_term.end();
    std::optional<int64_t> remembered;
    if (known != hits_of_term.end()) {
      hits = known->second;
    } else if (by_term && run.phrases && (remembered = run.phrases->find((*run.terms)[i]))) {
      hits = *remembered;
      hits_of_term[(*run.terms)[i]] = hits;
    } else {
      rc = by_term ? count_phrase(run, api, fts, i, (*run.terms)[i], hits)
                   : api->xQueryPhrase(fts, i, &hits, count_hit);
      if (rc != SQLITE_OK) return rc;
      if (by_term) {
        hits_of_term[(*run.terms)[i]] = hits;
        if (run.phrases) run.phrases->remember((*run.terms)[i], hits);
      }
    }
    run.idf[i] = inverse_frequency(rows, hits);
  }
  run.freq.assign(phrases, 0.0);
  // No more rows match than the rarest phrase has.
  sqlite3_int64 most = rows;
  for (const auto& [term, hits] : hits_of_term) most = std::min(most, hits);
  if (by_term && most > 0) run.out->reserve(static_cast<size_t>(most));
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
  if (at >= ids.size() || ids[at] != rowid || run.counts->tokens[at] < 0) return std::nullopt;
  run.cursor = at;
  return run.counts->tokens[at];
}

// The row's length in tokens, as bm25 reads it (all columns).
int row_length(RankRun& run, const Fts5ExtensionApi* api, Fts5Context* fts, int64_t rowid,
               double& D) {
  if (std::optional<int32_t> n = known_length(run, rowid)) {
    D = static_cast<double>(*n);
    return SQLITE_OK;
  }
  int n_tokens = 0;
  int rc = api->xColumnSize(fts, -1, &n_tokens);
  D = static_cast<double>(n_tokens);
  return rc;
}

// One matching row of a one-phrase query: its weight is kept in place of its
// score until the row count (and so the phrase's frequency) is known.
int gather_hit(const Fts5ExtensionApi* api, Fts5Context* fts, void* user) {
  RankRun& run = *static_cast<RankRun*>(user);
  int64_t rowid = api->xRowid(fts);
  int instances = 0;
  double length = 0;
  int rc = api->xInstCount(fts, &instances);
  if (rc == SQLITE_OK) rc = row_length(run, api, fts, rowid, length);
  if (rc == SQLITE_OK)
    run.out->push_back(
        RankedRow{bm25_weight(static_cast<double>(instances), length, run.avgdl), rowid});
  return rc;
}

// A query of one phrase matches exactly the rows of that phrase, so a single
// pass over them (FTS5's own per-phrase query, without a statement step per
// row) gives every row and, by counting them, the phrase's frequency.
int rank_one_phrase(RankRun& run, const Fts5ExtensionApi* api, Fts5Context* fts) {
  if (api->xPhraseCount(fts) != 1) {
    run.not_one_phrase = true;
    return SQLITE_ERROR;
  }
  sqlite3_int64 rows = 0;
  int rc = table_averages(run, api, fts, rows);
  if (rc != SQLITE_OK) return rc;
  // Room for every row at once (no copy as it grows): as many as the phrase
  // was last counted in, or at most every row.
  bool known = run.phrases && run.terms && run.terms->size() == 1;
  std::optional<int64_t> counted = known ? run.phrases->find((*run.terms)[0]) : std::nullopt;
  run.out->reserve(static_cast<size_t>(std::max<sqlite3_int64>(counted ? *counted : rows, 0)));
  rc = api->xQueryPhrase(fts, 0, &run, gather_hit);
  if (rc != SQLITE_OK) return rc;
  sqlite3_int64 hits = static_cast<sqlite3_int64>(run.out->size());
  if (known) run.phrases->remember((*run.terms)[0], hits);
  // Its rows counted by blocks, for a later query of several phrases.
  if (run.blocks && run.blocks->block_rows > 0 && run.terms && run.terms->size() == 1) {
    std::vector<int64_t> blocks;
    bool usable = true;
    for (const RankedRow& r : *run.out) {
      if (r.rowid < 0) {
        usable = false;
        break;
      }
      size_t b = static_cast<size_t>(r.rowid / run.blocks->block_rows);
      if (b >= blocks.size()) blocks.resize(b + 1, 0);
      blocks[b]++;
    }
    if (usable) run.blocks->remember_blocks((*run.terms)[0], blocks);
  }
  run.idf.assign(1, inverse_frequency(rows, hits));
  // The score bm25_score gives, operation for operation.
  for (RankedRow& r : *run.out) {
    double score = 0.0;
    score += run.idf[0] * r.score;
    r.score = -1.0 * score;
  }
  return SQLITE_OK;
}

void rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval,
                   sqlite3_value** vals) {
  RankRun* run =
      nval == 1 ? static_cast<RankRun*>(sqlite3_value_pointer(vals[0], kRunType)) : nullptr;
  if (!run) {
    sqlite3_result_error(ctx, "vorn_bm25 is internal to search", -1);
    return;
  }
  if (run->one_phrase) {
    int rc = rank_one_phrase(*run, api, fts);
    if (rc != SQLITE_OK)
      sqlite3_result_error_code(ctx, rc);
    else
      sqlite3_result_int(ctx, 0);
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
  if (rc == SQLITE_OK) rc = row_length(*run, api, fts, rowid, D);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  run->out->push_back(RankedRow{bm25_score(run->idf, run->freq.data(), D, run->avgdl), rowid});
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

bool rank_matches(Db& db, std::string_view fts_query, const std::vector<std::string>& terms,
                  const RowTokenCounts* counts, PhraseCounts* phrases, RankedRows& out,
                  const PhraseBlockCounting* blocks) {
  out.clear();
  // For several phrases the function sits in the WHERE clause and is false
  // for every row: it collects the rows itself, which saves handing each one
  // back. For one phrase it is called once and gathers them all.
  const char* each_row =
      "SELECT 1 FROM messages WHERE messages MATCH ?1 AND vorn_bm25(messages, ?2)";
  const char* first_row =
      "SELECT vorn_bm25(messages, ?2) FROM messages WHERE messages MATCH ?1 LIMIT 1";
  for (bool one_phrase : {terms.size() == 1, false}) {
    Stmt st = db.prepare(one_phrase ? first_row : each_row);
    if (!st.valid()) {
      if (!register_rank_function(db)) return false;
      st = db.prepare(one_phrase ? first_row : each_row);
      if (!st.valid()) return false;
    }
    RankRun run;
    run.terms = &terms;
    run.counts = counts;
    run.phrases = phrases;
    run.blocks = blocks;
    run.one_phrase = one_phrase;
    run.out = &out;
    st.bind(1, fts_query);
    if (sqlite3_bind_pointer(st.get(), 2, &run, kRunType, nullptr) != SQLITE_OK) return false;
    if (st.run()) return true;
    out.clear();
    // A term FTS5 reads as several phrases is ranked row by row instead.
    if (!run.not_one_phrase) return false;
  }
  return false;
}

}  // namespace vorn
