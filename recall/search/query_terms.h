// What a query asks the full-text index for: its terms, and the FTS5 query
// that requires every one of them. Any text is a valid query: it only ever
// becomes quoted phrases, never query syntax.
//
// Pure and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// A query's distinct terms beyond this many are ignored.
inline constexpr size_t SEARCH_MAX_TERMS = 64;

// The query's search terms in order, one per whitespace-separated word: an
// ASCII character other than a letter, a digit or "-", a C1 control or a
// malformed byte separates the word's parts, which the term keeps in order
// with one blank between them (other characters stay in their part, for the
// index's tokenizer to judge as it judged the turns); parts of ASCII
// punctuation alone, and words without a letter or digit, are skipped; case
// is kept.
// "don't R&D re-use! phx.server" gives "don t", "R D", "re-use", "phx server".
// A term met again (ASCII letters in either case) is left out, and only the
// first SEARCH_MAX_TERMS distinct terms are kept.
std::vector<std::string> query_terms(std::string_view query);

// The FTS5 query that requires every term: each term as a quoted phrase,
// joined by spaces (a term of several parts, hyphenated or not, is a phrase
// of its parts: they must occur together and in order).
std::string fulltext_query(const std::vector<std::string>& terms);

}  // namespace vorn
