#include "core/src/align/moves/masked_rect_move.h"

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

TEST(MaskedRectMove, AnEmptyRectangleIsNoMove) {
  // B2 is empty on the old side and filled on the new one, E8 the other way
  // round: old B2 equals new E8 (both empty), and old E8 differs from new B2,
  // which is how a moved rectangle looks, but nothing moved.
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const DiffConfig config = DiffConfig::balanced();
  Grid old_grid = testing::distinct_grid(pool, 10, 6);
  Grid new_grid = testing::distinct_grid(pool, 10, 6);
  old_grid.insert_cell(1, 1, Cell());
  new_grid.insert_cell(1, 1, Cell(CellValue::of_text(pool.intern("new")), std::nullopt));
  new_grid.insert_cell(7, 4, Cell());
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  const RegionMask old_mask = new_region_mask(10, 6), new_mask = new_region_mask(10, 6);
  const auto move = detect_masked_rect_move(old_grid, new_grid, old_mask, new_mask, old_view, new_view, config,
                                            [](const RectBlockMove&) { return true; });
  EXPECT_FALSE(move.has_value());
}

}  // namespace
}  // namespace gridlark
