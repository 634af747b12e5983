// Search hit assembly: turns the ranked candidate turns of a search into the
// results a person or a calling agent sees. It drops turns a machine wrote and
// turns that repeat what a better-ranked result already says, cuts a passage
// of about 300 characters from the part of the turn that matched, and adds the
// conversation's details.
//
// The text functions are pure and thread-safe. An assembly belongs to one
// search on the caller's thread and connection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

// One search result. It carries no score: its rank is its place in the list.
struct SearchHit {
  std::string session_id;
  std::string source;
  std::string title;
  std::string project;
  std::string project_path;
  std::string role;     // "You", "Assistant" or "Exchange"
  std::string passage;  // about 300 characters of the turn, see passage_window
  int64_t ended_at = 0;
  int64_t ord = 0;  // the turn's zero-based position in its conversation
  // The full-text excerpt (matched words between « and », cut ends marked …)
  // when the turn matched by words, otherwise the passage again.
  std::string snippet;
  bool operator==(const SearchHit&) const = default;
};

inline constexpr size_t PASSAGE_CHARS = 300;
// How far a passage's end moves to reach the edge of the word it cuts.
inline constexpr size_t PASSAGE_WORD_SLACK = 40;
// Where the passage of a turn's second window starts (characters per window).
inline constexpr size_t PASSAGE_WINDOW_OFFSET = 450;
// Only a turn's first words feed its word set.
inline constexpr size_t WORD_SET_MAX_WORDS = 400;
// A turn sharing this much of its words with a kept result repeats it.
inline constexpr float NEAR_DUPLICATE_OVERLAP = 0.8f;
// Smaller word sets repeat one another only when they are equal.
inline constexpr size_t WORD_SET_MIN_COMPARED = 8;

// About 300 characters of the text, whitespace collapsed: from the start for
// window 0, from about character 450 for window 1 (the last 300 or so of a
// shorter text). It starts and ends on word boundaries where a blank is within
// 40 characters, else inside the word (at most 380 characters, whatever the
// text); "…" marks a cut end.
std::string passage_window(std::string_view text, int64_t window);

// A text's distinct words among its first 400: alphanumeric characters only,
// lower-cased character by character; sorted byte-wise.
using WordSet = std::vector<std::string>;
WordSet word_set(std::string_view text);

// The share of the smaller set's words found in the larger. Sets of fewer than
// 8 words give 1 when equal and 0 otherwise (two empty sets are equal).
float word_overlap(const WordSet& a, const WordSet& b);

// A candidate turn of a search: (session_id, ord).
struct CandidateKey {
  std::string session_id;
  int64_t ord = 0;
  auto operator<=>(const CandidateKey&) const = default;
};

// Where assembly reads what it shows, supplied by the search, so that a
// conversation's turns are located once however many of them are candidates
// and excerpts are made only for the candidates that become hits.
class TurnSource {
 public:
  virtual ~TurnSource() = default;
  // The candidate's role and text; false when the turn no longer exists or
  // cannot be read.
  virtual bool turn(const CandidateKey& key, std::string& role, std::string& body) = 0;
  // The full-text excerpt of a full-text candidate; false when it cannot be
  // made.
  virtual bool excerpt(const CandidateKey& key, std::string& out) = 0;
};

// The state of one search's assembly: the candidates still to look at, the
// word sets of the hits made so far, the conversations' details read so far.
class HitAssembly {
 public:
  // `fulltext` holds the full-text candidates (their snippet is their
  // excerpt), `windows` maps vector candidates to the window that matched.
  HitAssembly(Db& db, TurnSource& turns, std::vector<CandidateKey> keys,
              std::set<CandidateKey> fulltext, std::map<CandidateKey, int64_t> windows);
  ~HitAssembly();
  HitAssembly(const HitAssembly&) = delete;
  HitAssembly& operator=(const HitAssembly&) = delete;

  // The next hit, taking as many candidates as it needs; false when the
  // candidates have run out.
  bool next(SearchHit& hit);

 private:
  struct Kept;
  struct Details;
  bool details(const std::string& session_id, SearchHit& hit);

  Db& db_;
  TurnSource& turns_;
  std::vector<CandidateKey> keys_;
  std::set<CandidateKey> fulltext_;
  std::map<CandidateKey, int64_t> windows_;
  size_t next_key_ = 0;
  std::unique_ptr<Kept> kept_;
  std::map<std::string, std::unique_ptr<Details>, std::less<>> details_;
};

// All hits of the ranked candidates, at most `limit`.
std::vector<SearchHit> assemble_hits(Db& db, TurnSource& turns, std::vector<CandidateKey> keys,
                                     std::set<CandidateKey> fulltext,
                                     std::map<CandidateKey, int64_t> windows, size_t limit);

}  // namespace vorn
