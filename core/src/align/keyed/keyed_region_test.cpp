#include "core/src/align/keyed/keyed_region.h"

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using Rows = std::vector<std::uint32_t>;

TEST(KeyCompleteRows, RowsWithFilledKeysAndTheTableColumns) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  // Column 1 is filled in 2 of the 4 key-complete old rows (exactly half:
  // in the table), column 2 in 1 of 4 (not). Row 2's key is a formula only,
  // row 4's a Blank value: neither is key-complete, so their cells in
  // columns 1 and 2 do not count.
  const Grid old_grid = testing::cell_grid(pool, {{"id", "a", ""},
                                                   {"1", "x", ""},
                                                   {"=B1", "y", ""},
                                                   {"3", "", ""},
                                                   {"~blank", "z", "n"},
                                                   {"5", "", "m"}});
  const Grid new_grid = testing::cell_grid(pool, {{""}, {"", "", "", "q"}, {"7", "", "", "r"}});
  const std::uint32_t keys[] = {0};
  const auto region = key_complete_rows(old_grid, new_grid, keys);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->old_rows, (Rows{0, 1, 3, 5}));
  EXPECT_EQ(region->new_rows, Rows{2});
  // Column 3 comes from the new side, where its one key-complete row fills it.
  EXPECT_EQ(region->cols, (Rows{0, 1, 3}));
  EXPECT_EQ(region->row_start, 0u);
  EXPECT_EQ(region->row_end, 5u);
  EXPECT_EQ(region->col_start, 0u);
  EXPECT_EQ(region->col_end, 3u);
}

// A key column beyond one grid's width empties that side only.
TEST(KeyCompleteRows, KeyColumnBeyondOneSide) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Grid old_grid = testing::cell_grid(pool, {{"a"}, {"b"}});
  const Grid new_grid = testing::cell_grid(pool, {{"", ""}, {"x", "1"}, {"", "2"}});
  const std::uint32_t keys[] = {1};
  const auto region = key_complete_rows(old_grid, new_grid, keys);
  ASSERT_TRUE(region);
  EXPECT_TRUE(region->old_rows.empty());
  EXPECT_EQ(region->new_rows, (Rows{1, 2}));
  EXPECT_EQ(region->cols, (Rows{0, 1}));
  EXPECT_EQ(region->row_start, 1u);
  EXPECT_EQ(region->row_end, 2u);
}

TEST(KeyCompleteRows, NoneWithoutKeyCompleteRows) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Grid grid = testing::cell_grid(pool, {{"", "a"}, {"=X", "b"}});
  const std::uint32_t keys[] = {0};
  EXPECT_FALSE(key_complete_rows(grid, grid, keys));
  EXPECT_FALSE(key_complete_rows(grid, grid, {}));
  EXPECT_FALSE(key_complete_rows(Grid(0, 0), Grid(5, 0), keys));
}

TEST(MapKeyColumns, PositionsWithinTheColumnList) {
  const std::uint32_t cols[] = {1, 2, 5, 7};
  const std::uint32_t present[] = {5, 2};
  const std::uint32_t missing[] = {2, 6};
  EXPECT_EQ(map_key_columns(present, cols), (Rows{2, 1}));
  EXPECT_EQ(map_key_columns(missing, cols), std::nullopt);
  EXPECT_EQ(map_key_columns({}, cols), Rows{});
}

}  // namespace
}  // namespace gridlark
