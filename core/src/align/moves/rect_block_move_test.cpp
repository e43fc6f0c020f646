/*
 * Builds pairs of small sheets that differ in a few blocks, runs the detector on the grids and
 * compares the whole result with the expected move or none. Most refusals start from the pair that
 * is accepted as a move down and to the right and change one thing, so that a particular check has
 * to refuse it. The run splitting is also tested directly on lists of positions.
 */
#include "core/src/align/moves/rect_block_move.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

// A 10 x 10 sheet of distinct cells with 2 x 2 blocks of fresh content
// ("X", "Y", "Z") written over it, or an area cleared ("").
struct Block {
  // Stem of the four texts: "X" writes X00, X01, X10 and X11. Using one name in both sheets is
  // therefore how a case says that the block moved.
  std::string name;
  std::uint32_t row, col;
};

// Blocks are written in order, so a later one would overwrite an earlier one where they overlap.
Grid sheet(StringPool& pool, const std::vector<Block>& blocks) {
  Grid grid = testing::distinct_grid(pool, 10, 10);
  for (const Block& b : blocks) {
    for (std::uint32_t i = 0; i < 2; ++i) {
      for (std::uint32_t j = 0; j < 2; ++j) {
        const Cell cell = b.name.empty() ? Cell()
                                         : Cell(CellValue::of_text(pool.intern(b.name + std::to_string(i) +
                                                                               std::to_string(j))),
                                                std::nullopt);
        grid.insert_cell(b.row + i, b.col + j, cell);
      }
    }
  }
  return grid;
}

// Each cell is dereferenced unchecked, so the source row must hold a cell in every column.
void copy_row(Grid& grid, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t col = 0; col < grid.ncols(); ++col) grid.insert_cell(to, col, *grid.get_cell(from, col));
}

RectBlockMove moved(std::uint32_t src_row, std::uint32_t src_col, std::uint32_t dst_row, std::uint32_t dst_col) {
  return RectBlockMove{std::nullopt, src_row, 2, src_col, 2, dst_row, dst_col};
}

TEST(RectBlockMove, Cases) {
  struct Case {
    const char* name;
    std::vector<Block> old_blocks, new_blocks;
    std::optional<RectBlockMove> expected;
    // Runs after both sheets are filled and may change either; null leaves them as built.
    std::function<void(Grid& old_grid, Grid& new_grid, StringPool&)> tweak = nullptr;
  };
  // In the first case rows 2-3 and 6-7 and columns 2-3 and 5-6 differ, and all 8 cells of the two
  // blocks changed. Old X equals new X, while old Y differs from new Z, so only one direction
  // matches. Of the edits below, the one at (9, 9) adds row 9 as a third run, and the one at (8,
  // 5) stretches rows 6-7 to 6-8, three rows against two.
  const Case cases[] = {
      {"down_right_over_y", {{"X", 2, 2}, {"Y", 6, 5}}, {{"Z", 2, 2}, {"X", 6, 5}}, moved(2, 2, 6, 5)},
      {"up_left_over_y", {{"X", 6, 5}, {"Y", 2, 2}}, {{"Z", 6, 5}, {"X", 2, 2}}, moved(6, 5, 2, 2)},
      {"straight_down", {{"X", 2, 2}, {"Y", 6, 2}}, {{"Z", 2, 2}, {"X", 6, 2}}, moved(2, 2, 6, 2)},
      {"same_rows_to_the_right", {{"X", 2, 1}, {"Y", 2, 5}}, {{"Z", 2, 1}, {"X", 2, 5}}, moved(2, 1, 2, 5)},
      // Empty against empty matches the other way round too.
      {"into_an_empty_area", {{"X", 2, 2}, {"", 6, 5}}, {{"", 2, 2}, {"X", 6, 5}}, std::nullopt},
      {"swapped", {{"X", 2, 2}, {"Y", 6, 5}}, {{"Y", 2, 2}, {"X", 6, 5}}, std::nullopt},
      // Row and column directions disagree.
      {"down_left", {{"X", 2, 5}, {"Y", 6, 0}}, {{"Z", 2, 5}, {"X", 6, 0}}, std::nullopt},
      {"unrelated_edit_makes_three_row_runs", {{"X", 2, 2}, {"Y", 6, 5}}, {{"Z", 2, 2}, {"X", 6, 5}}, std::nullopt,
       [](Grid&, Grid& n, StringPool& pool) { n.insert_cell(9, 9, Cell(CellValue::of_text(pool.intern("e")), {})); }},
      {"row_runs_of_different_lengths", {{"X", 2, 2}, {"Y", 6, 5}}, {{"Z", 2, 2}, {"X", 6, 5}}, std::nullopt,
       [](Grid&, Grid& n, StringPool& pool) { n.insert_cell(8, 5, Cell(CellValue::of_text(pool.intern("e")), {})); }},
      // Old row 2 (holding half of X) also stands, whole, at row 8.
      {"moved_row_not_unique", {{"X", 2, 2}, {"Y", 6, 5}}, {{"Z", 2, 2}, {"X", 6, 5}}, std::nullopt,
       [](Grid& o, Grid& n, StringPool&) {
         // Row 8 gets the same cells on both sides, so it adds no differing row. What changes is
         // that the signature of old row 2 now counts twice on the old side.
         copy_row(o, 2, 8);
         for (std::uint32_t col = 0; col < 10; ++col) n.insert_cell(8, col, *o.get_cell(8, col));
       }},
      // Two of the four cells of X's old place still hold X.
      {"old_area_partly_changed", {{"X", 2, 2}, {"Y", 6, 5}}, {{"Z", 2, 2}, {"X", 6, 5}}, std::nullopt,
       [](Grid& o, Grid& n, StringPool&) {
         // The restored cells lie on a diagonal, so rows 2-3 and columns 2-3 still differ and the
         // runs stay the same. Only the count of changes drops, from 8 to 6.
         n.insert_cell(2, 3, *o.get_cell(2, 3));
         n.insert_cell(3, 2, *o.get_cell(3, 2));
       }},
  };
  const DiffConfig config = DiffConfig::balanced();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolBorrow borrow;
    Grid old_grid = sheet(borrow.pool(), c.old_blocks);
    Grid new_grid = sheet(borrow.pool(), c.new_blocks);
    if (c.tweak) c.tweak(old_grid, new_grid, borrow.pool());
    EXPECT_EQ(detect_rect_block_move_from_grids(old_grid, new_grid, config), c.expected);
  }
}

TEST(RectBlockMove, ShapesAndLimits) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Grid old_grid = sheet(pool, {{"X", 2, 2}, {"Y", 6, 5}});
  const Grid new_grid = sheet(pool, {{"Z", 2, 2}, {"X", 6, 5}});
  DiffConfig config = DiffConfig::balanced();
  // Shows that the pair is accepted as it stands, so the refusal under the lower limit below comes
  // from the limit alone.
  EXPECT_TRUE(detect_rect_block_move_from_grids(old_grid, new_grid, config));
  EXPECT_FALSE(detect_rect_block_move_from_grids(old_grid, testing::distinct_grid(pool, 11, 10), config));
  EXPECT_FALSE(detect_rect_block_move_from_grids(Grid(0, 0), Grid(0, 0), config));
  // One less than the sheets' 10 columns.
  config.max_align_cols = 9;
  EXPECT_FALSE(detect_rect_block_move_from_grids(old_grid, new_grid, config));
}

TEST(IndexRuns, OneOrTwoRunsOfEqualLength) {
  using Runs = std::optional<std::pair<IndexRun, IndexRun>>;
  struct Case {
    std::vector<std::uint32_t> positions;
    Runs expected;
  };
  // Covers no position, one run returned twice, unsorted and repeated input, two equal runs, runs
  // of lengths 2 and 1, and three runs.
  const Case cases[] = {
      {{}, std::nullopt},
      {{5}, Runs{{{5, 5}, {5, 5}}}},
      {{3, 1, 2, 2}, Runs{{{1, 3}, {1, 3}}}},
      {{7, 1, 6, 2}, Runs{{{1, 2}, {6, 7}}}},
      {{1, 2, 6}, std::nullopt},
      {{1, 4, 8}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index_runs(c.positions), c.expected) << ::testing::PrintToString(c.positions);
  }
}

}  // namespace
}  // namespace gridlark
