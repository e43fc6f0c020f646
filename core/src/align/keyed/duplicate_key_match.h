// Pairing the rows of one duplicate-key cluster (a key that occurs more than
// once on a side) by content: the cost of a pair is the number of compared
// columns whose cells differ, and a pair is acceptable when at most half of
// the columns differ. Small clusters take the minimum-cost assignment; large
// ones take the greedy pairing in (cost, old index, new index) order.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/src/model/common/stop_check.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

struct ClusterMatch {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (old row, new row)
  std::vector<std::uint32_t> left_only;                        // unpaired old rows, in input order
  std::vector<std::uint32_t> right_only;                       // unpaired new rows, in input order
};

// Pairs `left_rows` of `old_grid` with `right_rows` of `new_grid`, comparing
// the cells at `cols` with cells_equal. With at most 16 rows on each side the
// pairs follow the old rows' order; otherwise they come in greedy order.
// Every given row ends up in exactly one place of the result.
//
// `stop` is polled during the pairing of a large cluster (every 256 row
// comparisons); once it asks to stop, the pairs found so far are kept and
// every other row is one-sided. A small cluster stopped inside the
// assignment gets no pairs.
//
// Example: one old row against two new rows over 4 columns, differing from
// the first in 1 column and from the second in 3: pairs {(old, first new)},
// right_only {second new}.
ClusterMatch match_duplicate_key_clusters(const Grid& old_grid, const Grid& new_grid,
                                          std::span<const std::uint32_t> left_rows,
                                          std::span<const std::uint32_t> right_rows,
                                          std::span<const std::uint32_t> cols,
                                          StopCheck* stop = nullptr);

}  // namespace gridlark
