// Which conversations a search covers: those with a `sessions` row, in the
// project when one is given (and then also those without a project, when
// asked). Every list of a search applies the same rule, as the joins of
// the statements that read the table do.
//
// Pure and thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace vorn {

// A conversation as the searches' joins see it.
struct JoinInfo {
  bool has_row = false;
  bool path_is_text = false;
  std::string_view path;
};

inline bool in_scope(const JoinInfo& s, std::optional<std::string_view> project, bool include_unscoped) {
  if (!s.has_row) return false;
  if (!project) return true;
  if (!s.path_is_text) return false;
  return s.path == *project || (include_unscoped && s.path.empty());
}

}  // namespace vorn
