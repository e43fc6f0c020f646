// Comparing the cells of two corresponding rows. One rule decides whether a
// position differs (a `CellEquality`: exact, or across the sheet's
// structural change); the row comparisons walk either a row's
// stored cells (views) or every grid position (positional strategies), and
// stop early on a row pair so different that one `RowReplaced` says more
// than a hundred `CellEdited`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/formula/formula/readdressed_equality.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/model/workbook/cells_equal.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// One compared position; `old`/`new_cell` are null when that side has no
// cell there. Both point into the grids compared. In a column-aligned
// comparison `col` is the new-side column.
struct CellPair {
  const Cell* old = nullptr;
  const Cell* new_cell = nullptr;
  std::uint32_t col = 0;
};

struct RowDiff {
  std::vector<CellPair> cells;  // differing positions, ascending column; empty when replaced
  std::uint64_t compared = 0;   // positions examined (saturating)
  bool replaced = false;        // the replaced-row rule fired
};

// One side of a row pair: the row's cells in column order (a grid view's
// row, or a list) and the grid and row they are stored at, where their
// formulas' forms are looked up.
struct RowCellsAt {
  const Grid& grid;
  std::uint32_t row;
  RowCellsRef cells;
};

// Merges two rows' sorted cells by column and reports the positions below
// `ncols` that differ by `equality`. With `disable_dense_row_replace` every
// visited position is reported, whether it differs or not, and the
// replaced-row rule is off.
RowDiff diff_sparse_rows(const DiffConfig& config, std::uint32_t ncols, RowCellsAt old_row, RowCellsAt new_row,
                         const CellEquality& equality = CellEquality::exact());

// The same over every column 0..ncols-1 of (old_row, new_row), read from the
// grids. With `disable_dense_row_replace` every position is reported, even
// where neither side has a cell. Rows must lie inside their grids.
RowDiff diff_dense_rows(const DiffConfig& config, const Grid& old_grid, const Grid& new_grid,
                        std::uint32_t old_row, std::uint32_t new_row, std::uint32_t ncols,
                        const CellEquality& equality = CellEquality::exact());

// Whether a row pair can be skipped without comparing values: equal row
// signatures, the same columns and formulas equal by `equality` (the same
// text, or the old one re-addressed). The signature alone leaves positions
// out (so rows still match after a column insert), which would pass
// [a, b, _] against [_, a, b] as unchanged, and holds formulas by their
// form, which would pass =B1*10 against =B2*10.
bool row_cells_unchanged(const GridView& old_view, const GridView& new_view, std::uint32_t old_row,
                         std::uint32_t new_row, const CellEquality& equality = CellEquality::exact());

}  // namespace gridlark
