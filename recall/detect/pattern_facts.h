// What a detector's RE2 pattern says of every match it can make, read off
// the pattern's text: which ASCII bytes a match may hold after its first,
// the ASCII bytes every match holds, whether every match starts where "^"
// holds, and whether every match holds one of a list of words (ASCII case
// aside; a character outside ASCII may stand for a letter of one, as RE2's
// case folding lets "K" (Kelvin) stand for "k").
//
// The reading is conservative: a construct it does not know makes the
// facts say nothing (`known` false), and each fact is one that holds of
// every match whenever it is given (bytes that may be held are never
// left out). So a scanner can skip text a match cannot lie in without
// changing what it finds. Pure; thread-safe.
#pragma once

#include <bitset>
#include <span>
#include <string>
#include <string_view>

namespace vorn::credential {

struct PatternFacts {
  bool known = false;               // the pattern was read whole
  std::bitset<128> later;           // ASCII bytes a match may hold after its first
  std::string needed;               // ASCII bytes every match holds, each once
  bool at_line_start = false;       // every match starts where "^" holds
  bool holds_word = false;          // every match holds one of the words
};

// `words` are lower-case ASCII.
PatternFacts pattern_facts(std::string_view pattern, std::span<const std::string> words);

}  // namespace vorn::credential
