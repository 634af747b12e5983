// The repeat hunt: a credential found once (a password assigned in one turn)
// is replaced wherever else it stands in the text as a whole token, typed
// bare in a later turn. All values are looked for in one pass over the text
// (an Aho–Corasick automaton over the values), so many values cost no more
// than one. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::credential {

struct Hunted {
  std::string_view value;
  std::string_view kind;
};

// The text with every appearance of the values that stands as a whole token
// (no ASCII letter or digit right before or after it) replaced by
// "[redacted: <kind>]"; where two overlap, the one starting first, then the
// longer, wins. `kinds` gets the kind of each replacement, in order. The text
// is returned unchanged when nothing was replaced.
std::string replace_repeats(std::string_view text, const std::vector<Hunted>& values,
                            std::vector<std::string_view>& kinds);

}  // namespace vorn::credential
