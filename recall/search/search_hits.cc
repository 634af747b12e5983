#include "recall/search/search_hits.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <unordered_map>

#include "base/text/utf8.h"
#include "recall/text/machine_text.h"
#include "recall/text/word_chars.h"

namespace vorn {

namespace {

// Appends the per-character lower-case mapping of c (which may be more than
// one character, as for İ). A lone character never meets the final-sigma
// context, so Σ always becomes σ.
void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return;
  }
  UChar src[2];
  int32_t len = 0;
  U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(c));
  UChar dst[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = u_strToLower(dst, 8, src, len, "", &err);
  if (U_FAILURE(err) || n > 8) {
    utf8_append(out, c);
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 l;
    U16_NEXT(dst, i, n, l);
    utf8_append(out, static_cast<char32_t>(l));
  }
}

// Calls fn with the key of each of the text's first 400 words that keeps at
// least one character: its alphanumeric characters, lower-cased.
template <typename Fn>
void for_each_word_key(std::string_view text, Fn fn) {
  size_t words = 0;
  std::string key;
  for (std::string_view word : split_words(text)) {
    if (words++ == WORD_SET_MAX_WORDS) break;
    key.clear();
    size_t i = 0;
    while (i < word.size()) {
      char32_t c = utf8_next(word, i);
      if (is_word_char(c)) append_lower(key, c);
    }
    if (!key.empty()) fn(key);
  }
}

// The overlap rule on counts: `common` words of the smaller set (of size m)
// are in the other one; equal sizes are needed below the minimum.
bool repeats(size_t common, size_t size_a, size_t size_b) {
  size_t m = std::min(size_a, size_b);
  if (m < WORD_SET_MIN_COMPARED) return size_a == size_b && common == m;
  return static_cast<float>(common) / static_cast<float>(m) >= NEAR_DUPLICATE_OVERLAP;
}

}  // namespace

std::string passage_window(std::string_view text, int64_t window) {
  // The text's characters are counted, and only those the window and its
  // word edges can reach are decoded: a turn of megabytes is walked once,
  // not copied as wide characters.
  size_t n = 0;
  for (size_t i = 0; i < text.size(); n++) utf8_next(text, i);
  size_t offset = window > 0 ? static_cast<size_t>(window) * PASSAGE_WINDOW_OFFSET : 0;
  size_t start = std::min(offset, n >= PASSAGE_CHARS ? n - PASSAGE_CHARS : 0);
  size_t lo = start > PASSAGE_WORD_SLACK ? start - PASSAGE_WORD_SLACK - 1 : 0;
  size_t hi = std::min(n, start + PASSAGE_CHARS + PASSAGE_WORD_SLACK + 1);
  std::u32string reach;
  reach.reserve(hi - lo);
  for (size_t i = 0, k = 0; i < text.size() && k < hi; k++) {
    char32_t c = utf8_next(text, i);
    if (k >= lo) reach.push_back(c);
  }
  auto cps = [&](size_t k) { return reach[k - lo]; };
  // Each end moves out to the word's edge when one is near; a text without
  // blanks (a line of CJK text, an encoded blob) is cut where it stands.
  size_t edge = start;
  while (edge > 0 && start - edge < PASSAGE_WORD_SLACK && !is_unicode_space(cps(edge - 1)))
    edge--;
  if (edge == 0 || is_unicode_space(cps(edge - 1))) start = edge;
  size_t end = start + PASSAGE_CHARS;
  if (end < n) {
    edge = end;
    while (edge < n && edge - end < PASSAGE_WORD_SLACK && !is_unicode_space(cps(edge))) edge++;
    if (edge == n || is_unicode_space(cps(edge))) end = edge;
  } else {
    end = n;
  }
  std::string out;
  if (start > 0) out += "…";
  bool gap = false;
  bool any = false;
  for (size_t k = start; k < end; k++) {
    if (is_unicode_space(cps(k))) {
      gap = true;
      continue;
    }
    if (gap && any) out += ' ';
    gap = false;
    any = true;
    utf8_append(out, cps(k));
  }
  if (end < n) out += "…";
  return out;
}

WordSet word_set(std::string_view text) {
  WordSet out;
  for_each_word_key(text, [&](const std::string& key) { out.push_back(key); });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

float word_overlap(const WordSet& a, const WordSet& b) {
  size_t common = 0;
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) {
      i++;
    } else if (b[j] < a[i]) {
      j++;
    } else {
      common++;
      i++;
      j++;
    }
  }
  size_t m = std::min(a.size(), b.size());
  if (m < WORD_SET_MIN_COMPARED) return repeats(common, a.size(), b.size()) ? 1.0f : 0.0f;
  return static_cast<float>(common) / static_cast<float>(m);
}

// The kept word sets of one search, as numbers: every word met gets one, so
// that comparing a candidate with each kept set is a walk over small integers.
struct HitAssembly::Kept {
  std::unordered_map<std::string, uint32_t> ids;
  std::vector<std::vector<uint32_t>> sets;
  std::vector<uint32_t> mark;  // per word: the stamp of the last candidate holding it
  uint32_t stamp = 0;

  // Adds the text's set unless it repeats a kept one; true when added.
  bool add_unless_repeated(std::string_view text) {
    stamp++;
    std::vector<uint32_t> set;
    for_each_word_key(text, [&](const std::string& key) {
      auto [it, fresh] = ids.try_emplace(key, static_cast<uint32_t>(ids.size()));
      if (fresh) mark.push_back(0);
      if (mark[it->second] == stamp) return;
      mark[it->second] = stamp;
      set.push_back(it->second);
    });
    for (const std::vector<uint32_t>& kept : sets) {
      size_t common = 0;
      for (uint32_t w : kept) common += mark[w] == stamp;
      if (repeats(common, set.size(), kept.size())) return false;
    }
    sets.push_back(std::move(set));
    return true;
  }
};

struct HitAssembly::Details {
  bool ok = false;
  std::string source, title, project, project_path;
  int64_t ended_at = 0;
};

HitAssembly::HitAssembly(Db& db, TurnSource& turns, std::vector<CandidateKey> keys,
                         std::set<CandidateKey> fulltext, std::map<CandidateKey, int64_t> windows)
    : db_(db),
      turns_(turns),
      keys_(std::move(keys)),
      fulltext_(std::move(fulltext)),
      windows_(std::move(windows)),
      kept_(std::make_unique<Kept>()) {}

HitAssembly::~HitAssembly() = default;

bool HitAssembly::details(const std::string& session_id, SearchHit& hit) {
  auto it = details_.find(session_id);
  if (it == details_.end()) {
    auto d = std::make_unique<Details>();
    Stmt st = db_.prepare(
        "SELECT source, title, project, project_path, ended_at FROM sessions "
        "WHERE session_id = ?1");
    st.bind(1, session_id);
    if (st.next()) {
      d->ok = st.column_type(0) == SQLITE_TEXT && st.column_type(1) == SQLITE_TEXT &&
              st.column_type(2) == SQLITE_TEXT && st.column_type(3) == SQLITE_TEXT &&
              st.column_type(4) == SQLITE_INTEGER;
      if (d->ok) {
        d->source = st.text(0);
        d->title = st.text(1);
        d->project = st.text(2);
        d->project_path = st.text(3);
        d->ended_at = st.int64(4);
      }
    }
    it = details_.emplace(session_id, std::move(d)).first;
  }
  const Details& d = *it->second;
  if (!d.ok) return false;
  hit.source = d.source;
  hit.title = d.title;
  hit.project = d.project;
  hit.project_path = d.project_path;
  hit.ended_at = d.ended_at;
  return true;
}

bool HitAssembly::next(SearchHit& hit) {
  std::string role, body;
  while (next_key_ < keys_.size()) {
    const CandidateKey& key = keys_[next_key_++];
    if (!turns_.turn(key, role, body)) continue;
    if (is_machine_text(body)) continue;
    // A repeat is judged before the conversation's details are read, so a
    // turn whose conversation has no details still hides later repeats.
    if (!kept_->add_unless_repeated(body)) continue;
    auto win = windows_.find(key);
    hit.passage = passage_window(body, win == windows_.end() ? 0 : win->second);
    if (!details(key.session_id, hit)) continue;
    if (!fulltext_.count(key))
      hit.snippet = hit.passage;
    else if (!turns_.excerpt(key, hit.snippet))
      continue;
    hit.session_id = key.session_id;
    hit.ord = key.ord;
    hit.role = std::move(role);
    return true;
  }
  return false;
}

std::vector<SearchHit> assemble_hits(Db& db, TurnSource& turns, std::vector<CandidateKey> keys,
                                     std::set<CandidateKey> fulltext,
                                     std::map<CandidateKey, int64_t> windows, size_t limit) {
  std::vector<SearchHit> out;
  HitAssembly assembly(db, turns, std::move(keys), std::move(fulltext), std::move(windows));
  SearchHit hit;
  while (out.size() < limit && assembly.next(hit)) out.push_back(std::move(hit));
  return out;
}

}  // namespace vorn
