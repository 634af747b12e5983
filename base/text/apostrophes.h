// Apostrophes as people's systems type them. Many keyboards and editors turn
// ' into ’ (U+2019) as it is typed, so a fixed text with an apostrophe that
// is looked for in what a person or an agent wrote (instruction openings,
// usage-limit notices) has to be looked for in both forms.
// Thread-safe (no state).
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// The text with every ’ (U+2019) replaced by ' ; everything else unchanged.
std::string straighten_apostrophes(std::string_view text);

}  // namespace vorn
