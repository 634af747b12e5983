/*
 * Builds a path under the source tree named by VORN_SOURCE_DIR, joined with a slash.
 */
#include "tests/support/source_tree.h"

namespace testing {

std::string source_path(std::string_view relative) {
  std::string path = VORN_SOURCE_DIR;
  path += '/';
  path += relative;
  return path;
}

}  // namespace testing
