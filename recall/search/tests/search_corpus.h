// Shared by the search tests: a small random index built to make the search's
// corner cases common (equal bm25 scores, equal similarities, conversations
// without a `sessions` row, other projects, repeated texts, machine-written
// turns, turns long enough for two windows), with vectors from the
// bag-of-ids model.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "index/sessions.h"
#include "index/turn_writing.h"
#include "recall/embed/semantic.h"
#include "recall/search/hybrid_search.h"

namespace vorn::testing {

inline const std::vector<std::string>& corpus_words() {
  static const std::vector<std::string> words = {
      "the",     "parser", "config", "loader", "timeout", "fix",   "bug",    "login",
      "billing", "re-use", "cache",  "query",  "index",   "token", "window", "alpha",
      "beta",    "gamma",  "delta",  "Über",   "naïve",   "x",     "rust",   "go"};
  return words;
}

struct CorpusOptions {
  unsigned seed = 1;
  int sessions = 36;
  int max_turns = 12;
};

// Conversations s00.., some without a `sessions` row (every seventh), in
// the projects "/p/a", "/p/b" or none; returns the texts written.
inline std::vector<std::string> build_search_corpus(Db& db, const CorpusOptions& o = {}) {
  std::mt19937 rng(o.seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::string>& words = corpus_words();
  std::vector<std::string> texts;
  auto sentence = [&](int n) {
    std::string t;
    for (int i = 0; i < n; i++) {
      if (!t.empty()) t += pick(9) == 0 ? "\n" : " ";
      // A skewed pick: early words are common, so scores tie often.
      int w = std::min(pick(static_cast<int>(words.size())), pick(static_cast<int>(words.size())));
      t += words[w];
      if (pick(11) == 0) t += ",";
    }
    return t;
  };
  const char* paths[] = {"/p/a", "/p/b", ""};
  for (int s = 0; s < o.sessions; s++) {
    std::string id = (s < 10 ? "s0" : "s") + std::to_string(s);
    int n = 1 + pick(o.max_turns);
    std::vector<Turn> turns;
    for (int t = 0; t < n; t++) {
      std::string body;
      int kind = pick(20);
      if (kind == 0 && !texts.empty())
        body = texts[pick(static_cast<int>(texts.size()))];
      else if (kind == 1)
        body = "<system-reminder> " + sentence(6);
      else if (kind == 2)
        body = sentence(140 + pick(160));  // two windows, long rows
      else
        body = sentence(1 + pick(30));
      texts.push_back(body);
      turns.push_back({t % 2 ? "Assistant" : "You", body});
    }
    if (s % 7 != 3) {
      Session row{
          id, "codex", "title " + id, "proj", paths[s % 3], "", 1000 + s, static_cast<uint32_t>(n),
          1};
      put_session(db, row);
    }
    put_messages(db, id, turns, "fp");
  }
  return texts;
}

// Every search of a small list, whole and in one project, hybrid and by
// vectors alone, as one text: two ways of reading the index compare equal.
inline std::string all_results(Db& db, const EmbeddingModel& model) {
  std::string out;
  for (const char* q : {"the", "parser config", "kiwi smoothie", "re-use token window"})
    for (std::optional<std::string_view> scope :
         {std::optional<std::string_view>(), std::optional<std::string_view>("/p/a")}) {
      for (const SearchHit& h : hybrid_search(db, &model, q, scope, 60))
        out += h.session_id + "#" + std::to_string(h.ord) + " " + h.snippet + "\n";
      for (const VectorCandidate& c : semantic_candidates(db, model, q, scope, true))
        out += c.key.session_id + "#" + std::to_string(c.key.ord) + "/" + std::to_string(c.win) +
               " " + std::to_string(c.similarity) + "\n";
      out += "--\n";
    }
  return out;
}

}  // namespace vorn::testing
