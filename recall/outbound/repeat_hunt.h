// The repeat hunt: a credential found once (a password assigned in one turn)
// is replaced wherever else it stands in the text as a whole token, typed
// bare in a later turn. A whole token is one the gate's one boundary rule
// (recall/detect/char_classes.h) bounds on both sides, as the detectors and
// the credentials record bound theirs. All values are looked for in one
// pass over the text (an Aho–Corasick automaton over the values), so many
// values cost no more than one. Pure functions; thread-safe.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace vorn::credential {

struct Hunted {
  std::string_view value;
  std::string_view kind;
};

struct Repeat {
  size_t at = 0, end = 0;
  std::string_view kind;
};

// Every appearance of the values that stands as a whole token outside the
// `taken` ranges (sorted [first, second) byte ranges already replaced), in
// order; where two overlap, the one starting first, then the longer, wins.
std::vector<Repeat> find_repeats(std::string_view text, const std::vector<Hunted>& values,
                                 const std::vector<std::pair<size_t, size_t>>& taken = {});

}  // namespace vorn::credential
