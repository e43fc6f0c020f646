// Cutting a database-mode sheet along its table region: a test for cells
// outside the region, and the sheet with the region removed (so what lies
// around the table can be compared on its own).
#pragma once

#include <cstdint>

#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Inclusive bounds: rows row_start..row_end, columns col_start..col_end.
struct CellRect {
  std::uint32_t row_start = 0;
  std::uint32_t row_end = 0;
  std::uint32_t col_start = 0;
  std::uint32_t col_end = 0;
};

// True when `grid` stores a non-empty cell outside `rect`.
bool has_cells_outside_rect(const Grid& grid, const CellRect& rect);

// A grid of the same shape, sparse to begin with, holding a copy of every
// cell of `grid` outside `rect` at its position and nothing inside it.
Grid grid_without_rect(const Grid& grid, const CellRect& rect);
// The same in a grid of nrows x ncols (at least the shape of `grid`).
Grid grid_without_rect(const Grid& grid, const CellRect& rect, std::uint32_t nrows, std::uint32_t ncols);

}  // namespace gridlark
