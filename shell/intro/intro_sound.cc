/*
 * Returns at most one place to look for the intro sound: share/vorn/intro/intro.wav under the
 * parent of the program's folder, or none when that folder is unknown.
 */
#include "shell/intro/intro_sound.h"

#include <optional>

#include "base/files/folders.h"
#include "platform/system/executable.h"

namespace vorn::shell {

std::vector<std::string> intro_sound_candidates() {
  std::vector<std::string> candidates;
  if (std::optional<std::string> dir = platform::executable_dir()) {
    size_t slash = dir->rfind('/');
    // A program folder directly under the root (such as "/bin", whose last slash is at 0) has no
    // parent to climb to, so no candidate is added.
    if (slash != std::string::npos && slash > 0) {
      candidates.push_back(join_path(dir->substr(0, slash), "share/vorn/intro/intro.wav"));
    }
  }
  return candidates;
}

}  // namespace vorn::shell
