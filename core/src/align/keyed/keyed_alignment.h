// Keyed row alignment: the rows of an old (left) and a new (right) grid are
// matched by the values in their key columns, not by position. A key that
// occurs once on each side matches its two rows; a key on one side only makes
// a one-sided row; a key that occurs more than once on either side makes a
// cluster, whose rows the engine pairs by content.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/src/align/keyed/key_value.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

struct KeyCluster {
  Key key;
  std::vector<std::uint32_t> left_rows;   // ascending, may be empty
  std::vector<std::uint32_t> right_rows;  // ascending, may be empty
};

// Every row of both grids is in exactly one place: one pair, one list or one
// cluster. `matched` ascends by left row and both one-sided lists ascend;
// clusters come in order of their key's first appearance, left grid first.
struct KeyedAlignment {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> matched;  // (left row, right row)
  std::vector<std::uint32_t> left_only;
  std::vector<std::uint32_t> right_only;
  std::vector<KeyCluster> clusters;
};

// The rows of each side are given as a list of grid rows: row i of a side
// (the number the result holds) is grid row rows[i] there. Keys are built as
// build_key_index describes; a key column beyond a grid's width reads as
// `Blank`. Reads the grids only; never fails.
// Example: left keys [A, A, B], right keys [A, B] over every row give matched
// {(2, 1)} and one cluster {A, left {0, 1}, right {0}}.
KeyedAlignment align_by_keys(const Grid& left, std::span<const std::uint32_t> left_rows,
                             const Grid& right, std::span<const std::uint32_t> right_rows,
                             std::span<const std::uint32_t> key_columns);

// The same over every row of both grids (the header row included).
KeyedAlignment align_by_keys(const Grid& left, const Grid& right,
                             std::span<const std::uint32_t> key_columns);

}  // namespace gridlark
