#include "core/src/keyed/keyed_grid_cut.h"

#include <algorithm>
#include <limits>

#include "core/src/common/check.h"

namespace gridlark {
namespace {

bool inside(const CellRect& rect, std::uint32_t row, std::uint32_t col) {
  return row >= rect.row_start && row <= rect.row_end && col >= rect.col_start &&
         col <= rect.col_end;
}

}  // namespace

Grid project_key_cells(const Grid& grid, std::span<const std::uint32_t> rows,
                       std::span<const std::uint32_t> cols) {
  constexpr std::size_t kMaxExtent = std::numeric_limits<std::uint32_t>::max();
  GL_CHECK(rows.size() <= kMaxExtent && cols.size() <= kMaxExtent, "projection larger than a grid");
  const auto out_rows = static_cast<std::uint32_t>(rows.size());
  const auto out_cols = static_cast<std::uint32_t>(cols.size());
  // A dense source makes a well-filled table: building it sparse would fill
  // a hash map only to convert it. Dense storage only when it is no larger
  // than the source's, which repeated rows or columns could exceed.
  const bool dense = grid.is_dense() && static_cast<std::uint64_t>(out_rows) * out_cols <=
                                            static_cast<std::uint64_t>(grid.nrows()) * grid.ncols();
  Grid out = dense ? Grid::dense(out_rows, out_cols) : Grid(out_rows, out_cols);
  for (std::uint32_t out_row = 0; out_row < rows.size(); ++out_row) {
    for (std::uint32_t out_col = 0; out_col < cols.size(); ++out_col) {
      const Cell* cell = grid.get_cell(rows[out_row], cols[out_col]);
      if (cell == nullptr) continue;
      out.insert_cell(out_row, out_col, *cell);
      // The form belongs to the cell's place in the sheet, not in the cut.
      if (cell->formula()) {
        out.set_formula_form(out_row, out_col, grid.formula_form(rows[out_row], cols[out_col], *cell));
      }
    }
  }
  return out;
}

bool has_cells_outside_rect(const Grid& grid, const CellRect& rect) {
  bool found = false;
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell&) {
    if (!found && !inside(rect, row, col)) found = true;
  });
  return found;
}

Grid grid_without_rect(const Grid& grid, const CellRect& rect) {
  return grid_without_rect(grid, rect, grid.nrows(), grid.ncols());
}

Grid grid_without_rect(const Grid& grid, const CellRect& rect, std::uint32_t nrows, std::uint32_t ncols) {
  Grid out(std::max(nrows, grid.nrows()), std::max(ncols, grid.ncols()));
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (inside(rect, row, col)) return;
    out.insert_cell(row, col, cell);
    if (cell.formula()) out.set_formula_form(row, col, grid.formula_form(row, col, cell));
  });
  return out;
}

}  // namespace gridlark
