/*
 * Checks that row, column and rectangle exclusions hide the cells they should and leave the other
 * kinds' records alone. Each test builds a mask, adds exclusions, then compares cell answers,
 * bounds and active lists with expected values. The lists are compared as whole vectors, so their
 * ascending order counts as well as their content.
 */
#include "core/src/align/moves/region_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace gridlark {
namespace {

std::vector<std::uint32_t> all_but(std::uint32_t n, std::vector<std::uint32_t> gone) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (std::find(gone.begin(), gone.end(), i) == gone.end()) out.push_back(i);
  }
  return out;
}

TEST(RegionMask, FreshMaskHasEverythingActive) {
  const RegionMask mask = new_region_mask(4, 3);
  EXPECT_TRUE(mask.is_empty());
  EXPECT_FALSE(mask.is_exhausted());
  EXPECT_EQ(mask.active_rows(), all_but(4, {}));
  EXPECT_EQ(mask.active_cols(), all_but(3, {}));
  EXPECT_TRUE(mask.is_cell_active(3, 2));
  EXPECT_FALSE(mask.excluded_row_min || mask.excluded_row_max || mask.excluded_col_min || mask.excluded_col_max);
}

TEST(RegionMask, RowExclusionsWidenTheBoundsButLeaveTheGapActive) {
  RegionMask mask = new_region_mask(20, 5);
  mask.exclude_rows(3, 2);
  mask.exclude_rows(10, 1);
  mask.exclude_rows(3, 1);  // again: harmless
  EXPECT_EQ(mask.excluded_row_min, 3u);
  EXPECT_EQ(mask.excluded_row_max, 10u);
  EXPECT_EQ(mask.active_rows(), all_but(20, {3, 4, 10}));
  EXPECT_FALSE(mask.is_cell_active(4, 0));
  // Row 7 lies between the bounds 3 and 10 yet stays active, so the bounds alone cannot tell
  // whether a row is excluded.
  EXPECT_TRUE(mask.is_cell_active(7, 0));
  EXPECT_EQ(mask.active_cols(), all_but(5, {}));
  EXPECT_FALSE(mask.excluded_col_min.has_value());
  EXPECT_FALSE(mask.is_empty());
}

TEST(RegionMask, RectanglesTouchOnlyTheirCells) {
  RegionMask mask = new_region_mask(10, 10);
  mask.exclude_rect(2, 2, 1, 4);  // rows 2-3, columns 1-4
  EXPECT_FALSE(mask.is_cell_active(3, 4));
  EXPECT_FALSE(mask.is_cell_active(2, 1));
  EXPECT_TRUE(mask.is_cell_active(4, 4));
  EXPECT_TRUE(mask.is_cell_active(3, 5));
  EXPECT_TRUE(mask.is_cell_active(1, 1));
  EXPECT_TRUE(mask.is_col_active(4));
  EXPECT_EQ(mask.active_rows(), all_but(10, {}));
  EXPECT_FALSE(mask.excluded_row_min.has_value());
  EXPECT_FALSE(mask.is_empty());
}

TEST(RegionMask, ColumnExclusionHidesTheWholeColumnOnly) {
  RegionMask mask = new_region_mask(6, 8);
  mask.exclude_cols(7, 1);
  EXPECT_FALSE(mask.is_col_active(7));
  for (std::uint32_t row = 0; row < 6; ++row) EXPECT_FALSE(mask.is_cell_active(row, 7));
  EXPECT_EQ(mask.active_rows(), all_but(6, {}));
  EXPECT_EQ(mask.active_cols(), all_but(8, {7}));
  // Columns 0 to 6 join column 7, making 8 of 8: one full axis exhausts the mask though no row is
  // excluded.
  mask.exclude_cols(0, 7);
  EXPECT_TRUE(mask.is_exhausted());
}

TEST(RegionMask, RangesEndingPastTheLastIndexSaturate) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  RegionMask mask = new_region_mask(10, 10);
  // In 32 bits kMax - 2 + 100 would wrap to 97. The saturated end is exclusive, so row kMax itself
  // stays out.
  mask.exclude_rows(kMax - 2, 100);
  EXPECT_EQ(mask.excluded_rows.size(), 2u);  // kMax - 2 and kMax - 1
  EXPECT_EQ(mask.excluded_row_max, kMax - 1);
  RegionMask rects = new_region_mask(10, 10);
  // A wrapped end would be 3, below the start, leaving the rectangle without rows.
  rects.exclude_rect(kMax - 1, 5, 0, 1);
  EXPECT_FALSE(rects.is_cell_active(kMax - 1, 0));
  EXPECT_TRUE(rects.is_cell_active(kMax - 1, 1));
}

}  // namespace
}  // namespace gridlark
