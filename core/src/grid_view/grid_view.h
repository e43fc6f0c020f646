// A grid view: the read-only, alignment-ready form of one sheet's grid. For
// every row its non-empty cells in column order; for every row and column a
// compact record (signature, counts, first position; rows also a frequency
// class). Alignment and move detection work on views and go back to the grid
// only to compare cells.
//
// Dense grids build their row records and then their column records on the
// work-stealing pool; large sparse grids sort their rows and build the row
// records there, and hash their columns there when the memory budget
// allows; every parallel step is a pure function of its index writing its own
// slot, so a view is identical whatever the thread count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/common/large_array.h"
#include "core/src/common/u128.h"
#include "core/src/diff/diff_config.h"
#include "core/src/grid_view/row_meta.h"
#include "core/src/workbook/cell.h"
#include "core/src/workbook/grid.h"

namespace gridlark {

// A non-empty cell of a row: its column and the cell stored in the grid.
struct ViewCell {
  std::uint32_t col = 0;
  const Cell* cell = nullptr;
};

// The cells of every row, row r at `[r]`, sorted by column. Held in one
// array with row offsets, so a million-row view costs two allocations.
class RowCells {
 public:
  std::size_t size() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  std::span<const ViewCell> operator[](std::size_t row) const {
    return cells_.span().subspan(offsets_[row], offsets_[row + 1] - offsets_[row]);
  }

 private:
  friend struct GridViewBuilder;
  LargeArray<ViewCell> cells_;  // every slot written by the build
  std::vector<std::size_t> offsets_;  // nrows + 1 entries once built
};

// Borrows the grid and its cells: the grid must outlive the view and stay
// unchanged while the view is used.
struct GridView {
  RowCells row_cells;
  std::vector<RowMeta> row_meta;  // one per row, index order, classified
  std::vector<ColMeta> col_meta;  // one per column, index order
  const Grid* grid = nullptr;
};

// Which steps of a view build run on the pool. Rows go parallel for sparse
// grids of at least 2048 rows and 200000 stored cells. Columns go parallel
// for sparse grids of at least 200000 stored cells and 8 columns, unless a
// memory budget is set and the estimate is not below 80 percent of it
// (5 * estimate < max_memory_mb * 4194304 is required): the per-column lists
// cost 8 bytes per cell where the sequential walk keeps one hash state per
// column. Dense grids need no plan: their rows and then their columns are
// always built on the pool, reading the slots in place.
struct GridViewPlan {
  bool parallel_rows = false;
  bool parallel_cols = false;
  std::uint64_t estimate_bytes = 0;  // the size estimate the column choice used
};
GridViewPlan plan_grid_view(const Grid& grid, const DiffConfig& config);

// Reads `max_memory_mb`, `rare_threshold` and `low_info_threshold`. Never
// fails; a stored cell outside the grid's shape is a broken invariant.
// `row_signatures` are the rows' signatures when already known (one per
// row, in row order, as all_row_signatures gives them), else empty.
// Example: GridView view = build_grid_view(grid, DiffConfig::balanced());
GridView build_grid_view(const Grid& grid, const DiffConfig& config, std::span<const u128> row_signatures = {});

// The signature of cells of row `row` of `grid` in the order given (XXH3-128
// of their signature bytes, the formulas' forms looked up in the grid;
// columns do not enter). Equal to the grid's row signature of the same
// cells, and to the empty signature for no cells.
u128 hash_row(const Grid& grid, std::uint32_t row, std::span<const ViewCell> cells);

}  // namespace gridlark
