#pragma once
// Where the tests find files kept in the source tree (fixtures). Not __FILE__:
// a compiler cache may hand the compiler paths relative to its build folder.

#include <string>
#include <string_view>

namespace testing {

// RELATIVE (e.g. "capture/exports/tests/fixtures/x.json") under the source tree.
std::string source_path(std::string_view relative);

}  // namespace testing
