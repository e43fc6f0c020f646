/*
 * Visits a grid's stored cells and sorts them by whether they lie in a rectangle with inclusive
 * bounds. One function reports whether any lies outside, the other copies those outside into a new
 * grid.
 */
#include "core/src/align/keyed/keyed_grid_cut.h"

#include <algorithm>

namespace gridlark {
namespace {

bool inside(const CellRect& rect, std::uint32_t row, std::uint32_t col) {
  return row >= rect.row_start && row <= rect.row_end && col >= rect.col_start &&
         col <= rect.col_end;
}

}  // namespace

bool has_cells_outside_rect(const Grid& grid, const CellRect& rect) {
  bool found = false;
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell&) {
    // The visit runs to its end; once a cell is found, the flag merely skips the test.
    if (!found && !inside(rect, row, col)) found = true;
  });
  return found;
}

Grid grid_without_rect(const Grid& grid, const CellRect& rect) {
  return grid_without_rect(grid, rect, grid.nrows(), grid.ncols());
}

Grid grid_without_rect(const Grid& grid, const CellRect& rect, std::uint32_t nrows, std::uint32_t ncols) {
  // Taking the larger shape keeps each copied position within bounds.
  Grid out(std::max(nrows, grid.nrows()), std::max(ncols, grid.ncols()));
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (inside(rect, row, col)) return;
    out.insert_cell(row, col, cell);
    // The formula form is read from the source grid and set after the cell is in place.
    if (cell.formula()) out.set_formula_form(row, col, grid.formula_form(row, col, cell));
  });
  return out;
}

}  // namespace gridlark
