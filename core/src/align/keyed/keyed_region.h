// The table region of a database-mode sheet pair: the rows whose key cells
// are all filled (on each side) and the columns that belong to the table
// (the key columns plus every column filled in at least half of those rows).
// Cells outside the region are reported apart from the keyed comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/src/model/workbook/grid.h"

namespace gridlark {

struct KeyedRegion {
  std::vector<std::uint32_t> old_rows;  // key-complete rows of the old grid, ascending
  std::vector<std::uint32_t> new_rows;  // key-complete rows of the new grid, ascending
  std::vector<std::uint32_t> cols;      // ascending, no repeats
  std::uint32_t row_start = 0;          // first and last row of old_rows and new_rows together
  std::uint32_t row_end = 0;
  std::uint32_t col_start = 0;  // first and last entry of cols
  std::uint32_t col_end = 0;
};

// A row is key-complete when every key column holds a cell whose value is
// present and not `Blank` (a formula-only cell does not count). A side with
// no rows or columns, or with a key column at or beyond its width, has no
// key-complete rows. None when neither side has any, or when no column
// belongs to the table.
// Example: keys {0} over old {{"id"}, {"1"}} and new {{"id"}, {""}} give
// old_rows {0, 1}, new_rows {0}, cols {0}.
std::optional<KeyedRegion> key_complete_rows(const Grid& old_grid, const Grid& new_grid,
                                             std::span<const std::uint32_t> key_columns);

// The position of each key column within `cols`, in key order, or none when
// some key column is not in `cols`.
// Example: keys {2, 5} in cols {1, 2, 5, 7} give {1, 2}; keys {2, 6} give none.
std::optional<std::vector<std::uint32_t>> map_key_columns(
    std::span<const std::uint32_t> key_columns, std::span<const std::uint32_t> cols);

}  // namespace gridlark
