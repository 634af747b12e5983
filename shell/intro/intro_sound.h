// Where the intro's sound "intro/intro.m4a" may be: the resources folder
// beside the installed program (<program folder>/../Resources), then the
// source tree's resources/ folder (a build run from its tree). Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace vorn::shell {

std::vector<std::string> intro_sound_candidates();

}  // namespace vorn::shell
