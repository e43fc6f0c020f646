/*
 * Runs the positional cell passes through emit_plan and checks the exact, ordered operation
 * summaries they leave in an EmitHarness. Two helpers build the in-place plans, one read from the
 * grids and one from prebuilt views, and the listed-rows test fills in its own plan. Each test
 * interns the texts of both sides in one StringPool, which the harness also gets. Where two routes
 * must agree, by grid or view, by position or cell, both are held to the same expected list.
 */
#include "core/src/engine/plan_emit.h"

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"
#include "core/src/testing/emit_harness.h"

namespace gridlark {
namespace {

using Ops = std::vector<std::string>;
using testing::EmitHarness;

Cell text(StringPool& pool, std::string_view t) { return Cell(CellValue::of_text(pool.intern(t)), std::nullopt); }

std::expected<void, DiffError> diff_positional(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid) {
  return emit_plan(ctx, {old_grid, new_grid}, in_place_plan("test", CellPass::InPlace, old_grid, new_grid));
}

// The plan's sides are taken from the views themselves, since emit_plan needs views that belong to
// the grids it is given.
std::expected<void, DiffError> diff_positional_views(EmitContext& ctx, const GridView& old_view,
                                                     const GridView& new_view) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  return emit_plan(ctx, {old_grid, new_grid, &old_view, &new_view},
                   in_place_plan("test", CellPass::InPlaceViews, old_grid, new_grid));
}

TEST(PositionalDiff, ComparesCommonRowsThenReportsExtras) {
  StringPool pool;
  const Grid old_grid = testing::distinct_grid(pool, 10, 5);
  Grid new_grid = testing::distinct_grid(pool, 12, 4);
  // Cell coordinates here are zero-based, so (3, 1) is reported as B4. Row and column operations
  // print the zero-based index: ColumnRemoved 4 is column E, and RowAdded 10 is the eleventh row.
  new_grid.insert_cell(3, 1, text(pool, "edited"));
  EmitHarness h(pool);
  ASSERT_TRUE(diff_positional(h.ctx, old_grid, new_grid));
  // Column E, past the new width, held a cell in every row: one column
  // removed, not an edit per row.
  EXPECT_EQ(h.summary(), (Ops{"CellEdited B4", "ColumnRemoved 4", "RowAdded 10", "RowAdded 11"}));
}

TEST(PositionalDiff, ReplacedRunsBecomeRectanglesFromFourRows) {
  StringPool pool;
  const Grid old_grid = testing::distinct_grid(pool, 40, 100);
  Grid new_grid = testing::distinct_grid(pool, 40, 100);
  auto replace_rows = [&](std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t row = first; row < first + count; ++row) {
      for (std::uint32_t col = 0; col < 100; ++col) new_grid.insert_cell(row, col, text(pool, "x" + std::to_string(col)));
    }
  };
  // Runs of five and three rows lie either side of the threshold of four. The unchanged rows 25 to
  // 29 end the first run before the second begins.
  replace_rows(20, 5);
  replace_rows(30, 3);
  struct Case {
    const char* name;
    std::uint32_t rect_min_rows;
    Ops expected;
  };
  // RectReplaced reads as first row + row count x first column + column count. With a minimum of 4
  // only the run of five qualifies; with 3 both do; 0 turns rectangles off instead of letting
  // every run qualify.
  const Case cases[] = {
      {"presets", 4, {"RectReplaced 20+5 x 0+100", "RowReplaced 30", "RowReplaced 31", "RowReplaced 32"}},
      {"three_rows_suffice", 3, {"RectReplaced 20+5 x 0+100", "RectReplaced 30+3 x 0+100"}},
      {"zero_never_forms_a_rectangle",
       0,
       {"RowReplaced 20", "RowReplaced 21", "RowReplaced 22", "RowReplaced 23", "RowReplaced 24", "RowReplaced 30",
        "RowReplaced 31", "RowReplaced 32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffConfig config = DiffConfig::balanced();
    config.rect_replace_min_rows = c.rect_min_rows;
    EmitHarness dense(pool, config);
    ASSERT_TRUE(diff_positional(dense.ctx, old_grid, new_grid));
    EXPECT_EQ(dense.summary(), c.expected);

    const GridView old_view = build_grid_view(old_grid, config);
    const GridView new_view = build_grid_view(new_grid, config);
    EmitHarness sparse(pool, config);
    ASSERT_TRUE(diff_positional_views(sparse.ctx, old_view, new_view));
    EXPECT_EQ(sparse.summary(), c.expected);
  }
}

// A sparse sheet is walked by its cells: one far cell made the walk visit
// 17 billion positions. The walk must give what the walk by positions gives
// on the same cells held dense, a row empty on both sides ending a run.
TEST(PositionalDiff, SparseSheetsAreWalkedByTheirCells) {
  StringPool pool;
  DiffConfig config = DiffConfig::balanced();
  config.rect_replace_min_rows = 3;
  auto fill = [&](Grid& grid, std::string_view prefix) {
    grid.insert_cell(0, 0, text(pool, std::string(prefix) + "edited"));
    // Rows 10 to 13 make one run of four. Row 32 is empty on both sides and splits the later rows
    // into two runs of two, each under the minimum of three, so they must come out as single rows.
    for (std::uint32_t row : {10u, 11u, 12u, 13u, 30u, 31u, 33u, 34u}) {
      for (std::uint32_t col = 0; col < 100; ++col) {
        grid.insert_cell(row, col, text(pool, std::string(prefix) + std::to_string(col)));
      }
    }
    grid.insert_cell(1999, 99, text(pool, "far"));
  };
  // Each grid gets 802 cells, 1604 together. The area of 200000 divided by 64 is 3125, which is
  // more, so the sparse pair takes the walk by cells.
  Grid old_sparse(2000, 100), new_sparse(2000, 100);
  fill(old_sparse, "a");
  fill(new_sparse, "x");
  // Two dense grids would be walked by position, and the comparison below would then run the same
  // walk twice.
  ASSERT_FALSE(old_sparse.is_dense() || new_sparse.is_dense());
  Grid old_dense = Grid::dense(2000, 100), new_dense = Grid::dense(2000, 100);
  old_sparse.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& c) { old_dense.put_cell(row, col, c); });
  new_sparse.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& c) { new_dense.put_cell(row, col, c); });
  const Ops expected = {"CellEdited A1",   "RectReplaced 10+4 x 0+100", "RowReplaced 30", "RowReplaced 31",
                        "RowReplaced 33", "RowReplaced 34"};
  EmitHarness by_positions(pool, config);
  ASSERT_TRUE(diff_positional(by_positions.ctx, old_dense, new_dense));
  EXPECT_EQ(by_positions.summary(), expected);
  EmitHarness by_cells(pool, config);
  ASSERT_TRUE(diff_positional(by_cells.ctx, old_sparse, new_sparse));
  EXPECT_EQ(by_cells.summary(), expected);

  // The area is 2^34 positions, which overflows 32 bits, against four cells in all. The walk
  // visits just rows 0 and 1048575, and the equal far cells yield no operation.
  Grid old_far(1048576, 16384), new_far(1048576, 16384);
  for (Grid* grid : {&old_far, &new_far}) grid->insert_cell(1048575, 16383, text(pool, "far"));
  old_far.insert_cell(0, 0, text(pool, "before"));
  new_far.insert_cell(0, 0, text(pool, "after"));
  EmitHarness far(pool, config);
  ASSERT_TRUE(diff_positional(far.ctx, old_far, new_far));
  EXPECT_EQ(far.summary(), (Ops{"CellEdited A1"}));
}

TEST(PositionalDiff, ListedRowsOnly) {
  StringPool pool;
  const Grid old_grid = testing::distinct_grid(pool, 10, 3);
  Grid new_grid = testing::distinct_grid(pool, 10, 3);
  for (std::uint32_t row : {1u, 4u, 7u}) new_grid.insert_cell(row, 2, text(pool, "edited"));
  EmitHarness h(pool);
  SheetPlan plan = in_place_plan("test", CellPass::InPlaceListed, old_grid, new_grid);
  // Row 3 is listed but unchanged, row 4 is edited but not listed, and row 12 lies past the ten
  // common rows. That leaves rows 1 and 7, reported as C2 and C8.
  plan.listed_rows = {1, 3, 7, 12};
  ASSERT_TRUE(emit_plan(h.ctx, {old_grid, new_grid}, plan));
  EXPECT_EQ(h.summary(), (Ops{"CellEdited C2", "CellEdited C8"}));
}

TEST(PositionalDiff, ResizedComparesRowsWhoseCellsShiftedWithinTheRow) {
  StringPool pool;
  const Grid old_grid = testing::cell_grid(pool, {{"a", "b", ""}, {"p", "q", "r"}, {"s", "t", "u"}});
  // The first row holds a and b in the same order but one column later, so a row check that
  // ignored columns would skip it. Compared by position, all three cells differ: a to blank, b to
  // a, blank to b.
  const Grid new_grid = testing::cell_grid(pool, {{"", "a", "b"}, {"p", "q", "r"}});
  const DiffConfig config = DiffConfig::balanced();
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  EmitHarness h(pool);
  ASSERT_TRUE(diff_positional_views(h.ctx, old_view, new_view));
  EXPECT_EQ(h.summary(), (Ops{"CellEdited A1", "CellEdited B1", "CellEdited C1", "RowRemoved 2"}));
}

}  // namespace
}  // namespace gridlark
