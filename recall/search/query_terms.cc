#include "recall/search/query_terms.h"

#include <unordered_set>

#include "base/text/utf8.h"
#include "recall/text/word_chars.h"

namespace vorn {

std::vector<std::string> query_terms(std::string_view query) {
  // Punctuation inside a word separates its parts, as the index's tokenizer
  // separated them when the turn was stored ("phx.server" was stored as phx,
  // server): dropping it instead would glue the parts into a word no turn
  // holds. The parts stay one phrase, so they must occur together and in order.
  //
  // Every term costs the full-text query a posting list and the excerpts a
  // pass: a query pasted from a file of a megabyte held a search for minutes.
  // A repeated term adds nothing to what matches, and words past the first
  // SEARCH_MAX_TERMS distinct ones are ignored (the words are walked one at a
  // time, so a huge query is never split whole).
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;  // the terms kept, ASCII letters lowered
  auto known = [&](const std::string& term) { return !seen.insert(ascii_lower(term)).second; };
  size_t i = 0;
  while (i < query.size() && out.size() < SEARCH_MAX_TERMS) {
    size_t start = i;
    char32_t c = utf8_next(query, i);
    if (is_unicode_space(c)) continue;
    size_t end = i;
    while (end < query.size()) {
      size_t next = end;
      if (is_unicode_space(utf8_next(query, next))) break;
      end = next;
    }
    i = end;
    std::string_view word = query.substr(start, end - start);
    std::string term;  // the word's parts, one blank between two
    std::string part;
    bool alphanumeric = false;  // the part holds a letter or digit
    bool beyond_ascii = false;  // the part holds a character left to the tokenizer
    bool any_alphanumeric = false;  // some part of the term does
    auto end_part = [&] {
      // A part the tokenizer may take for a word stays, or the phrase would
      // join the words on either side of it, which the turn does not.
      if (alphanumeric || beyond_ascii) {
        if (!term.empty()) term += ' ';
        term += part;
      }
      any_alphanumeric = any_alphanumeric || alphanumeric;
      part.clear();
      alphanumeric = beyond_ascii = false;
    };
    for (size_t k = 0; k < word.size();) {
      size_t at = k;
      char32_t w = utf8_next(word, k);
      if (w == '-') {
        part += '-';
      } else if (is_word_char(w)) {
        part.append(word.substr(at, k - at));
        alphanumeric = true;
      } else if (w > 0x9f && w != 0xfffd) {
        // Beyond ASCII the index's tokenizer has its own idea of a word: it
        // keeps characters unassigned in its Unicode version, private-use
        // ones and some marks inside a token ("\u0530stanbul" is one token,
        // "cafe\u0301" reads as "cafe"). Cutting the part there would look
        // for words no turn holds; left in the phrase, the tokenizer cuts it
        // as it cut the turn. Only C1 controls and malformed bytes separate.
        part.append(word.substr(at, k - at));
        beyond_ascii = true;
      } else {
        end_part();
      }
    }
    end_part();
    if (any_alphanumeric && !known(term)) out.push_back(std::move(term));
  }
  return out;
}

std::string fulltext_query(const std::vector<std::string>& terms) {
  std::string out;
  for (const std::string& t : terms) {
    if (!out.empty()) out += ' ';
    out += '"';
    out += t;
    out += '"';
  }
  return out;
}

}  // namespace vorn
