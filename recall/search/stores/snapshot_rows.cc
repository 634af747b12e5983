/*
 * Finds a stored row's position by binary search over rowids, which therefore must stay in
 * ascending order.
 */
#include "recall/search/stores/snapshot_rows.h"

#include <algorithm>

namespace vorn {

std::optional<size_t> SnapshotRows::find(int64_t rowid) const {
  auto it = std::lower_bound(rowids.begin(), rowids.end(), rowid);
  if (it == rowids.end() || *it != rowid) return std::nullopt;
  return static_cast<size_t>(it - rowids.begin());
}

}  // namespace vorn
