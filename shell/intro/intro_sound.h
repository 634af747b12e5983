// Where the intro's sound "intro/intro.m4a" may be: the program's data folder
// of its install prefix (<program folder>/../share/vorn, as /usr/bin/vorn has
// /usr/share/vorn), then the source tree's resources/ folder (a build run
// from its tree). Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace vorn::shell {

std::vector<std::string> intro_sound_candidates();

}  // namespace vorn::shell
