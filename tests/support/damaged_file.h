// Test fixture support: damage to an SQLite file as another program leaves it,
// a page overwritten by a process of its own (`dd`, given an argument vector)
// while the file's header stays intact. For the file of a closed connection
// (its log folded in): the page written is the one SQLite reads next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::testing {

// The page numbers of the B-trees named (tables, indexes), as the file's
// schema gives them; none when the file cannot be read or a name is not in it.
std::optional<std::vector<int64_t>> root_pages(const std::string& path,
                                               const std::vector<std::string>& names);

// The pages of a table's B-tree that hold its rows (its leaves), in key
// order; none when it cannot be read.
std::optional<std::vector<int64_t>> leaf_pages(const std::string& path, const std::string& table);

// Overwrites page `page` (from 1) of the file with the same noise every time,
// through `dd`; false when that did not happen.
bool overwrite_page(const std::string& path, int64_t page);

}  // namespace vorn::testing
