#include "core/src/align/moves/masked_projection.h"

#include <gtest/gtest.h>

#include "core/src/align/moves/masked_rect_move.h"
#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using testing::letter_grid;

TEST(MaskedProjection, DropsExcludedLinesAndBlanksRectangles) {
  PoolBorrow borrow;
  const Grid grid = testing::distinct_grid(borrow.pool(), 4, 4);
  RegionMask mask = new_region_mask(4, 4);
  mask.exclude_rows(1, 1);
  mask.exclude_cols(2, 1);
  mask.exclude_rect(2, 1, 0, 1);  // the cell at row 2, column 0
  const MaskedProjection p = project_masked_grid(grid, mask);
  EXPECT_EQ(p.kept_rows, (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(p.kept_cols, (std::vector<std::uint32_t>{0, 1, 3}));
  ASSERT_EQ(p.grid.nrows(), 3u);
  ASSERT_EQ(p.grid.ncols(), 3u);
  EXPECT_EQ(p.grid.cell_count(), 8u);
  EXPECT_EQ(p.grid.get_cell(1, 0), nullptr);
  EXPECT_EQ(*p.grid.get_cell(0, 2), *grid.get_cell(0, 3));
  EXPECT_EQ(*p.grid.get_cell(2, 1), *grid.get_cell(3, 1));

  // Onto given lists, in their order.
  const MaskedProjection q = project_grid_onto_indices(grid, mask, std::vector<std::uint32_t>{3, 0},
                                                       std::vector<std::uint32_t>{1});
  ASSERT_EQ(q.grid.nrows(), 2u);
  ASSERT_EQ(q.grid.ncols(), 1u);
  EXPECT_EQ(*q.grid.get_cell(0, 0), *grid.get_cell(3, 1));
  EXPECT_EQ(*q.grid.get_cell(1, 0), *grid.get_cell(0, 1));
}

TEST(PairIndexLists, ByPositionWhenEqualElseBySequenceAlignment) {
  struct Case {
    const char* name;
    const char* old_rows;
    const char* new_rows;
    std::vector<std::uint32_t> old_list, new_list;
    IndexPairing expected;
  };
  const Case cases[] = {
      // Equal lengths pair by position, whatever the contents.
      {"equal_lengths", "ABCDEF", "UVWXYZ", {0, 1, 2}, {3, 4, 5}, {{0, 1, 2}, {3, 4, 5}}},
      // A line inserted in the middle: the lines after it still pair with
      // their own content (one best offset would shift one half).
      {"inserted_in_the_middle", "ABCDE", "ABXCDE", {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 5},
       {{0, 1, 2, 3, 4}, {0, 1, 3, 4, 5}}},
      {"masked_lists", "ABCDE", "ABXYDE", {0, 1, 3, 4}, {0, 1, 2, 4, 5}, {{0, 1, 3, 4}, {0, 1, 4, 5}}},
      // Nothing in common: nothing pairs, so every line stays unpaired.
      {"nothing_shared", "ABC", "VWXYZ", {0, 1, 2}, {0, 1, 2, 3, 4}, {{}, {}}},
  };
  const DiffConfig config = DiffConfig::balanced();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolBorrow borrow;
    const GridView old_view = build_grid_view(letter_grid(borrow.pool(), c.old_rows), config);
    const GridView new_view = build_grid_view(letter_grid(borrow.pool(), c.new_rows), config);
    const IndexPairing pairing = pair_index_lists(c.old_list, c.new_list, old_view.row_meta, new_view.row_meta, config);
    EXPECT_EQ(pairing.old_indices, c.expected.old_indices);
    EXPECT_EQ(pairing.new_indices, c.expected.new_indices);
  }
}

struct MaskedCase {
  const char* name;
  const char* old_rows;
  const char* new_rows;
  std::vector<std::uint32_t> old_excluded, new_excluded;  // rows
  std::optional<RowBlockMove> expected;
};

TEST(MaskedRowBlockMove, ProjectsRunsTheDetectorAndMapsBack) {
  const MaskedCase cases[] = {
      {"unmasked_is_the_plain_detector", "ABCDE", "ADBCE", {}, {}, RowBlockMove{3, 1, 1}},
      // Rows 0-1 explained already: "ABCDE" -> "ADBCE" found on the rest.
      {"mapped_through_kept_rows", "XYABCDE", "XYADBCE", {0, 1}, {0, 1}, RowBlockMove{5, 3, 1}},
      // The projections move D F up over B C, but D and F are not adjacent
      // in the old sheet (E lies between, excluded): not reported.
      {"block_straddling_an_excluded_row", "ABCDEFG", "ADEFBCG", {4}, {2}, std::nullopt},
      {"projections_of_different_heights", "XABCDE", "ADBCEF", {0}, {}, std::nullopt},
      {"every_old_row_excluded", "AB", "BA", {0, 1}, {}, std::nullopt},
  };
  const DiffConfig config = DiffConfig::balanced();
  for (const MaskedCase& c : cases) {
    SCOPED_TRACE(c.name);
    PoolBorrow borrow;
    const Grid old_grid = letter_grid(borrow.pool(), c.old_rows);
    const Grid new_grid = letter_grid(borrow.pool(), c.new_rows);
    RegionMask old_mask = new_region_mask(old_grid.nrows(), old_grid.ncols());
    RegionMask new_mask = new_region_mask(new_grid.nrows(), new_grid.ncols());
    for (std::uint32_t r : c.old_excluded) old_mask.exclude_rows(r, 1);
    for (std::uint32_t r : c.new_excluded) new_mask.exclude_rows(r, 1);
    EXPECT_EQ(detect_masked_row_block_move(old_grid, new_grid, old_mask, new_mask, config), c.expected);
  }
}

TEST(MaskedColumnBlockMove, MapsThroughKeptColumns) {
  // Columns 1-2 moved after column 4 of six, with column 0 masked on both
  // sides: found on the projections and mapped back.
  PoolBorrow borrow;
  const Grid old_grid = testing::distinct_grid(borrow.pool(), 8, 6);
  Grid new_grid(8, 6);
  const std::uint32_t order[] = {0, 3, 4, 1, 2, 5};
  for (std::uint32_t r = 0; r < 8; ++r) {
    for (std::uint32_t c = 0; c < 6; ++c) new_grid.insert_cell(r, c, *old_grid.get_cell(r, order[c]));
  }
  RegionMask old_mask = new_region_mask(8, 6), new_mask = new_region_mask(8, 6);
  old_mask.exclude_cols(0, 1);
  new_mask.exclude_cols(0, 1);
  const auto move = detect_masked_column_block_move(old_grid, new_grid, old_mask, new_mask, DiffConfig::balanced());
  ASSERT_TRUE(move.has_value());
  // Read as columns 3-4 moved before column 1.
  EXPECT_EQ(move->src_start_col, 3u);
  EXPECT_EQ(move->dst_start_col, 1u);
  EXPECT_EQ(move->col_count, 2u);
}

TEST(IndicesToRanges, SortsDropsRepeatsAndCutsRuns) {
  using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(indices_to_ranges({5, 1, 2, 2, 7, 6}), (Ranges{{1, 2}, {5, 7}}));
  EXPECT_EQ(indices_to_ranges({}), Ranges{});
  EXPECT_EQ(indices_to_ranges({4}), (Ranges{{4, 4}}));
}

}  // namespace
}  // namespace gridlark
