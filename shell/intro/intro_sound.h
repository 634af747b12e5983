// Where the intro's sound "intro/intro.wav" is: the program's data folder of
// its install prefix, <program folder>/../share/vorn (as /usr/bin/vorn has
// /usr/share/vorn, and build/bin/vorn has build/share/vorn, where the build
// writes the chime). Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace vorn::shell {

std::vector<std::string> intro_sound_candidates();

}  // namespace vorn::shell
