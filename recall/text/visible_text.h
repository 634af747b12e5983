// Whether a text shows anything at all. A name from a file another program or
// person wrote may hold only characters that draw nothing (zero-width spaces
// and joiners, fillers such as U+3164, the braille blank, white space): it
// would name somebody with a blank row or chip, so it is taken as no name.
// Thread-safe (no state).
#pragma once

#include <string_view>

namespace vorn {

// True when every character of the UTF-8 text is white space, a control
// character, a default-ignorable one (Unicode's property: zero-width
// characters, fillers, direction controls, variation selectors) or the
// braille blank; true for an empty text.
bool shows_nothing(std::string_view text);

}  // namespace vorn
