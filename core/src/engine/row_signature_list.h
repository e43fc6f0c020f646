// Every row signature of a grid as one list, for the whole-sheet tests that
// run before any grid view exists (the same-shape fast path).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// The signature of every row, in row order: the grid's cached row
// signatures when it has them for every row, otherwise computed (the same
// value as `row_signature`, cells of a row taken in column order). Large
// grids hash their rows on the work-stealing pool.
// Example: std::vector<u128> sigs = all_row_signatures(grid);
std::vector<u128> all_row_signatures(const Grid& grid);

// The ascending indices below the shorter length at which the two lists
// differ.
std::vector<std::uint32_t> changed_signature_rows(std::span<const u128> old_sigs,
                                                  std::span<const u128> new_sigs);

}  // namespace gridlark
