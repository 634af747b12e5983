#include "recall/search/text_excerpt.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "base/text/utf8.h"
#include "recall/search/query_terms.h"
#include "recall/search/query_terms.h"

namespace vorn {

namespace {

constexpr int kBody = 2;  // the column excerpts are made of
// The window around a turn's first match, in bytes before and after it.
constexpr int kWindowBefore = 120;
constexpr int kWindowAfter = 600;
// A first match past this many tokens is not looked for: the window is then
// the turn's start.
constexpr int kMostTokensWalked = 1 << 20;

fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
  }
  sqlite3_finalize(st);
  return api;
}

// vorn_match_count(table): how many matches of the query the row holds.
void match_count(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int,
                 sqlite3_value**) {
  int n = 0;
  int rc = api->xInstCount(fts, &n);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  sqlite3_result_int(ctx, n);
}

struct FirstToken {
  int target = 0;
  int seen = 0;
  int start = -1;
};

int on_token(void* p, int flags, const char*, int, int start, int) {
  FirstToken& f = *static_cast<FirstToken*>(p);
  if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
  if (f.seen == f.target) {
    f.start = start;
    return SQLITE_DONE;  // stops the tokenizer: the rest is never read
  }
  f.seen++;
  return SQLITE_OK;
}

bool is_space_byte(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// vorn_excerpt_window(table, most): NULL when the row holds at most `most`
// matches; otherwise about 700 bytes of the body around its first match,
// after two characters telling whether the window cut the body's start and
// end ('1') or not ('0').
void excerpt_window(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                    int argc, sqlite3_value** argv) {
  int n = 0;
  int rc = api->xInstCount(fts, &n);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  int most = argc > 0 ? sqlite3_value_int(argv[0]) : EXCERPT_SNIPPET_MATCHES;
  if (n <= most) {
    sqlite3_result_null(ctx);
    return;
  }
  int first = -1;
  for (int i = 0; i < n; i++) {
    int phrase = 0, column = 0, offset = 0;
    if (api->xInst(fts, i, &phrase, &column, &offset) != SQLITE_OK) break;
    if (column == kBody) {
      first = offset;
      break;
    }
  }
  const char* text = nullptr;
  int size = 0;
  if ((rc = api->xColumnText(fts, kBody, &text, &size)) != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  if (!text) size = 0;
  FirstToken f;
  if (first >= 0 && first <= kMostTokensWalked) {
    f.target = first;
    rc = api->xTokenize(fts, text, size, &f, on_token);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
  }
  int at = std::max(f.start, 0);
  int from = std::max(0, at - kWindowBefore);
  int to = std::min(size, at + kWindowAfter);
  // Whole words and whole characters: the cuts move to white space near them.
  if (from > 0) {
    int k = from;
    while (k < at && !is_space_byte(text[k])) k++;
    from = k;
  }
  if (to < size) {
    int k = to;
    while (k > at && !is_space_byte(text[k])) k--;
    if (k > at) to = k;
    while (to < size && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) to++;
  }
  std::string out;
  out.reserve(static_cast<size_t>(to - from) + 2);
  out += from > 0 ? '1' : '0';
  out += to < size ? '1' : '0';
  out.append(text + from, static_cast<size_t>(to - from));
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// Adds the two functions to the connection's FTS5.
bool add_functions(Db& db) {
  fts5_api* api = fts5_of(db.get());
  if (!api || api->iVersion < 2) return false;
  return api->xCreateFunction(api, "vorn_match_count", nullptr, match_count, nullptr) ==
             SQLITE_OK &&
         api->xCreateFunction(api, "vorn_excerpt_window", nullptr, excerpt_window, nullptr) ==
             SQLITE_OK;
}

// The statement over `table`, the functions added to the connection the
// first time one is prepared there.
Stmt prepare_excerpt(Db& db, const std::string& table) {
  std::string most = std::to_string(EXCERPT_SNIPPET_MATCHES);
  std::string sql = "SELECT vorn_excerpt_window(" + table + ", " + most + "), CASE WHEN " +
                    "vorn_match_count(" + table + ") <= " + most + " THEN snippet(" + table +
                    ", 2, '«', '»', '…', 18) END FROM " + table + " WHERE " + table +
                    " MATCH ?1 AND rowid = ?2";
  Stmt st = db.prepare(sql);
  if (!st.valid() && add_functions(db)) st = db.prepare(sql);
  return st;
}

// One row at a time, in a table laid out and tokenized as `messages` is.
struct ExcerptTable {
  std::optional<Db> db;
  bool ready = false;
  Stmt put, clear, excerpt, window;
};

ExcerptTable& table() {
  thread_local ExcerptTable t;
  if (!t.db) {
    t.db = Db::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
    t.ready = t.db && t.db->exec(
                          "CREATE VIRTUAL TABLE shown USING fts5(session_id UNINDEXED, "
                          "role UNINDEXED, body, tokenize = 'porter unicode61')");
  }
  return t;
}

// The query matching any of the phrases of `fts_query` (quoted phrases
// separated by blanks; a phrase holds no quote).
std::string any_phrase(std::string_view fts_query) {
  std::string out;
  size_t i = 0;
  while ((i = fts_query.find('"', i)) != std::string_view::npos) {
    size_t end = fts_query.find('"', i + 1);
    if (end == std::string_view::npos) break;
    if (!out.empty()) out += " OR ";
    out.append(fts_query.substr(i, end - i + 1));
    i = end + 1;
  }
  return out;
}

std::optional<std::string> excerpt_in_table(ExcerptTable& t, std::string_view text,
                                            std::string_view fts_query);

// The first words of a text, "…" after them when there are more.
std::string first_words(std::string_view text, size_t n) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size() && words.size() <= n) {
    while (i < text.size() && is_space_byte(text[i])) i++;
    size_t start = i;
    while (i < text.size() && !is_space_byte(text[i])) i++;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  std::string out;
  for (size_t k = 0; k < words.size() && k < n; k++) {
    if (!out.empty()) out += ' ';
    out.append(words[k]);
  }
  if (words.size() > n) out += "…";
  return out;
}

// At most EXCERPT_MOST_CHARS characters of an excerpt, about its first
// mark: a token of the excerpt may be a whole line without blanks (CJK text,
// an encoded blob), which snippet() and the window's first words give whole.
// The cuts move to a blank within a few characters; a mark the cut leaves
// open is closed, and a cut end is marked "…".
std::string bounded_excerpt(std::string excerpt) {
  if (excerpt.size() <= EXCERPT_MOST_CHARS) return excerpt;  // bytes >= characters
  std::u32string cps;
  cps.reserve(excerpt.size());
  for (size_t i = 0; i < excerpt.size();) cps.push_back(utf8_next(excerpt, i));
  const size_t n = cps.size();
  if (n <= EXCERPT_MOST_CHARS) return excerpt;
  constexpr char32_t kOpen = U'«', kClose = U'»', kCut = U'…';
  constexpr size_t kBefore = EXCERPT_MOST_CHARS / 4, kSlack = 12;
  size_t mark = std::find(cps.begin(), cps.end(), kOpen) - cps.begin();
  if (mark == n) mark = 0;
  size_t start = mark > kBefore ? mark - kBefore : 0;
  for (size_t k = start; start > 0 && k < std::min(start + kSlack, mark); k++)
    if (is_unicode_space(cps[k - 1])) {
      start = k;
      break;
    }
  size_t end = std::min(n, start + EXCERPT_MOST_CHARS);
  for (size_t k = end; end < n && k > std::max(end - kSlack, mark + 1); k--)
    if (is_unicode_space(cps[k])) {
      end = k;
      break;
    }
  auto open_before = [&](size_t at) {
    bool open = false;
    for (size_t k = 0; k < at; k++) {
      if (cps[k] == kOpen) open = true;
      if (cps[k] == kClose) open = false;
    }
    return open;
  };
  std::string out;
  if (start > 0 && cps[start] != kCut) utf8_append(out, kCut);
  if (open_before(start)) utf8_append(out, kOpen);
  for (size_t k = start; k < end; k++) utf8_append(out, cps[k]);
  if (open_before(end)) utf8_append(out, kClose);
  if (end < n && cps[end - 1] != kCut) utf8_append(out, kCut);
  return out;
}

// The excerpt of a window cut from a turn: the words of the query it holds
// marked, and the turn's cut ends marked as well.
std::optional<std::string> window_excerpt(std::string_view window, std::string_view fts_query) {
  if (window.size() < 2) return std::nullopt;
  bool cut_start = window[0] == '1', cut_end = window[1] == '1';
  ExcerptTable& t = table();
  if (!t.ready) return std::nullopt;
  std::optional<std::string> made = excerpt_in_table(t, window.substr(2), any_phrase(fts_query));
  if (!made) {
    // The window holds no whole phrase (one was cut): its first words.
    made = first_words(window.substr(2), 18);
  }
  const std::string ellipsis = "…";
  if (cut_start && !made->starts_with(ellipsis)) made = ellipsis + *made;
  if (cut_end && !made->ends_with(ellipsis)) *made += ellipsis;
  return made;
}

std::optional<std::string> excerpt_in_table(ExcerptTable& t, std::string_view text,
                                            std::string_view fts_query) {
  Db& db = *t.db;
  if (!t.clear.valid()) t.clear = db.prepare("DELETE FROM shown");
  if (!t.put.valid())
    t.put = db.prepare("INSERT INTO shown (rowid, session_id, role, body) VALUES (1, '', '', ?1)");
  if (!t.excerpt.valid()) t.excerpt = prepare_excerpt(db, "shown");
  if (!t.clear.valid() || !t.put.valid() || !t.excerpt.valid()) return std::nullopt;
  t.clear.reset();
  if (!t.clear.run()) return std::nullopt;
  t.put.reset();
  t.put.bind(1, text);
  if (!t.put.run()) return std::nullopt;
  t.excerpt.reset();
  t.excerpt.bind(1, fts_query).bind(2, int64_t{1});
  if (!t.excerpt.next()) return std::nullopt;
  std::optional<std::string> out;
  if (t.excerpt.column_type(1) == SQLITE_TEXT) {
    out = t.excerpt.text(1);
  } else if (t.excerpt.column_type(0) == SQLITE_TEXT) {
    std::string window = t.excerpt.text(0);
    t.excerpt.reset();
    return window_excerpt(window, fts_query);
  }
  t.excerpt.reset();
  return out;
}

}  // namespace

std::optional<std::string> text_excerpt(std::string_view text, std::string_view query) {
  std::vector<std::string> terms = query_terms(query);
  if (terms.empty()) return std::nullopt;
  ExcerptTable& t = table();
  if (!t.ready) return std::nullopt;
  std::optional<std::string> made = excerpt_in_table(t, text, fulltext_query(terms));
  if (!made) return std::nullopt;
  return bounded_excerpt(std::move(*made));
}

std::optional<std::string> stored_excerpt(Db& db, Stmt& st, std::string_view fts_query,
                                          int64_t rowid) {
  if (!st.valid()) st = prepare_excerpt(db, "messages");
  if (!st.valid()) return std::nullopt;
  st.reset();
  st.bind(1, fts_query).bind(2, rowid);
  if (!st.next()) return std::nullopt;
  if (st.column_type(1) == SQLITE_TEXT) return bounded_excerpt(st.text(1));
  if (st.column_type(0) != SQLITE_TEXT) return std::nullopt;
  std::string window = st.text(0);
  st.reset();
  std::optional<std::string> made = window_excerpt(window, fts_query);
  if (!made) return std::nullopt;
  return bounded_excerpt(std::move(*made));
}

}  // namespace vorn
