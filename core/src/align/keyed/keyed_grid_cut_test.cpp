/*
 * Tests the two cutting functions on small grids, with cells on both sides of the rectangle's
 * edges and in sparse and dense storage.
 */
#include "core/src/align/keyed/keyed_grid_cut.h"

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

TEST(CellsOutsideRect, SparseAndDense) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  // Covers rows 1 to 2 and columns 1 to 2, the middle of a 4 x 4 grid.
  const CellRect rect{1, 2, 1, 2};
  Grid sparse(4, 4);
  sparse.insert_cell(1, 1, testing::cell_from_text(pool, "in"));
  sparse.insert_cell(2, 2, testing::cell_from_text(pool, "=in"));
  EXPECT_FALSE(has_cells_outside_rect(sparse, rect));
  struct Case {
    std::uint32_t row;
    std::uint32_t col;
  };
  // One cell just past each edge, in the order above, below, left and right, so a wrong bound on
  // one side fails its own case.
  for (const Case& c : {Case{0, 1}, Case{3, 1}, Case{1, 0}, Case{1, 3}}) {
    SCOPED_TRACE(c.row * 10 + c.col);
    Grid with_outside = sparse;
    with_outside.insert_cell(c.row, c.col, testing::cell_from_text(pool, "out"));
    EXPECT_TRUE(has_cells_outside_rect(with_outside, rect));
  }
  // Empty dense slots outside the rectangle do not count.
  Grid dense = Grid::dense(4, 4);
  dense.insert_cell(2, 1, testing::cell_from_text(pool, "in"));
  EXPECT_FALSE(has_cells_outside_rect(dense, rect));
  // A stored `Blank` value counts as a cell, unlike an empty dense slot.
  dense.insert_cell(3, 3, testing::cell_from_text(pool, "~blank"));
  EXPECT_TRUE(has_cells_outside_rect(dense, rect));
}

TEST(GridWithoutRect, KeepsOnlyCellsOutside) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Grid grid = testing::cell_grid(pool, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "=I"}});
  // Rows 0 to 1 and columns 1 to 2 hold b, c, e and f; removing these 4 of 9 cells leaves the 5
  // counted below.
  const Grid got = grid_without_rect(grid, CellRect{0, 1, 1, 2});
  EXPECT_EQ(got.nrows(), 3u);
  EXPECT_EQ(got.ncols(), 3u);
  EXPECT_FALSE(got.is_dense());
  EXPECT_EQ(got.cell_count(), 5u);
  for (std::uint32_t row = 0; row < 3; ++row) {
    for (std::uint32_t col = 0; col < 3; ++col) {
      SCOPED_TRACE(format_a1_address(row, col));
      const bool inside = row <= 1 && col >= 1;
      if (inside) {
        EXPECT_EQ(got.get_cell(row, col), nullptr);
      } else {
        ASSERT_NE(got.get_cell(row, col), nullptr);
        // Includes the formula cell at row 2, column 2, which must come through the copy
        // unchanged.
        EXPECT_EQ(*got.get_cell(row, col), *grid.get_cell(row, col));
      }
    }
  }
}

}  // namespace
}  // namespace gridlark
