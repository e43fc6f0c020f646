/*
 * Pins the reports that pairs of sheets give once their rows or columns are aligned. Sheet cases
 * build two grids on one string pool, often the second as a shifted copy of the first with known
 * edits, and pass them through run_aligned, which builds the views, runs diff_sheet_aligned and
 * returns the harness's summary strings. Cases that need an exact alignment write the
 * AlignmentResult by hand and give its plan straight to emit_plan, so the choice of rule plays no
 * part. The last two cases also compare a single-threaded run with one at the default parallelism.
 */
#include "core/src/engine/cell_diff_strategies.h"
#include "core/src/engine/plan_emit.h"

#include <tbb/global_control.h>

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"
#include "core/src/testing/emit_harness.h"

namespace gridlark {
namespace {

using Ops = std::vector<std::string>;
using testing::EmitHarness;

Cell text(StringPool& pool, std::string_view t) { return Cell(CellValue::of_text(pool.intern(t)), std::nullopt); }

// Copies `grid` with a row of fresh cells inserted at `at`.
Grid with_row_inserted(StringPool& pool, const Grid& grid, std::uint32_t at) {
  Grid out(grid.nrows() + 1, grid.ncols());
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    // With `at` 15, row 14 stays and row 15 lands on 16, which leaves row 15 free for the fresh
    // cells.
    out.insert_cell(row < at ? row : row + 1, col, cell);
  });
  for (std::uint32_t col = 0; col < grid.ncols(); ++col) out.insert_cell(at, col, text(pool, "new" + std::to_string(col)));
  return out;
}

// Copies `grid` with a column of fresh cells inserted at `at`.
Grid with_column_inserted(StringPool& pool, const Grid& grid, std::uint32_t at) {
  Grid out(grid.nrows(), grid.ncols() + 1);
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    out.insert_cell(row, col < at ? col : col + 1, cell);
  });
  // The text differs from row to row (ins0, ins1 and so on), so the new column does not repeat one
  // value.
  for (std::uint32_t row = 0; row < grid.nrows(); ++row) out.insert_cell(row, at, text(pool, "ins" + std::to_string(row)));
  return out;
}

// Rows from letters, three cells "<letter>1" "<letter>2" "<letter>3" each.
Grid letter_rows(StringPool& pool, std::string_view letters) {
  Grid grid(static_cast<std::uint32_t>(letters.size()), 3);
  for (std::uint32_t row = 0; row < letters.size(); ++row) {
    // The suffix is the zero-based column, so letter B gives B0, B1 and B2; two rows hold equal
    // cells exactly when their letters match.
    for (std::uint32_t col = 0; col < 3; ++col) grid.insert_cell(row, col, text(pool, std::string(1, letters[row]) + std::to_string(col)));
  }
  return grid;
}

// The report, and the name of the rule that chose it when `rule` is given.
Ops run_aligned(StringPool& pool, const Grid& old_grid, const Grid& new_grid, const DiffConfig& config,
                std::string* rule = nullptr) {
  EmitHarness h(pool, config);
  // Both views are built from the grids passed on below and with the config the harness runs
  // under, as diff_sheet_aligned requires views of its own grids.
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  const auto chosen = diff_sheet_aligned(h.ctx, old_view, new_view, old_grid, new_grid);
  EXPECT_TRUE(chosen);
  // EXPECT_TRUE does not leave the function, so the result is tested again before it is read.
  if (rule != nullptr && chosen) *rule = *chosen;
  return h.summary();
}

// Pairs a config with the name that SCOPED_TRACE prints, so a failure in a loop over the presets
// tells which one it came from.
struct PresetCase {
  const char* name;
  DiffConfig config;
};
const PresetCase kPresets[] = {
    {"fastest", DiffConfig::fastest()}, {"balanced", DiffConfig::balanced()}, {"most_precise", DiffConfig::most_precise()}};

TEST(CellDiffStrategies, InsertedRowBesideAnEditStaysRowAligned) {
  StringPool pool;
  const Grid old_grid = testing::distinct_grid(pool, 30, 4);
  Grid new_grid = with_row_inserted(pool, old_grid, 15);
  // Row 5 lies above the insertion at 15, so it has the same index on both sides. The zero-based
  // (5, 1) is reported as B6, while row ops print the zero-based index.
  new_grid.insert_cell(5, 1, text(pool, "edited"));
  for (const PresetCase& p : kPresets) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(run_aligned(pool, old_grid, new_grid, p.config), (Ops{"CellEdited B6", "RowAdded 15"}));
  }
}

TEST(CellDiffStrategies, InsertedColumnBesideAnEditStaysColumnAligned) {
  StringPool pool;
  const Grid old_grid = testing::distinct_grid(pool, 30, 6);
  const Grid inserted = with_column_inserted(pool, old_grid, 2);
  Grid edited = with_column_inserted(pool, old_grid, 2);
  // Column 0 is left of the insertion, so the edit keeps its address: (10, 0) is A11.
  edited.insert_cell(10, 0, text(pool, "edited"));
  for (const PresetCase& p : kPresets) {
    SCOPED_TRACE(p.name);
    std::string rule;
    EXPECT_EQ(run_aligned(pool, old_grid, inserted, p.config, &rule), (Ops{"ColumnAdded 2"}));
    EXPECT_EQ(rule, "widths-differ-joint");
    EXPECT_EQ(run_aligned(pool, old_grid, edited, p.config), (Ops{"CellEdited A11", "ColumnAdded 2"}));
  }
}

TEST(CellDiffStrategies, CellsShiftedWithinARowAreReported) {
  StringPool pool;
  const Grid old_grid = testing::cell_grid(pool, {{"a", "b", "c", ""}, {"d", "e", "f", "g"}, {"h", "i", "j", "k"}});
  const Grid new_grid = testing::cell_grid(pool, {{"", "a", "b", "c"}, {"d", "e", "f", "g"}, {"h", "i", "j", "k"}});
  for (const PresetCase& p : kPresets) {
    SCOPED_TRACE(p.name);
    // a, b and c each sit one column further right, so all four positions of the first row differ;
    // the widths are equal and the other rows match in place, so no column op is expected.
    EXPECT_EQ(run_aligned(pool, old_grid, new_grid, p.config),
              (Ops{"CellEdited A1", "CellEdited B1", "CellEdited C1", "CellEdited D1"}));
  }
}

TEST(CellDiffStrategies, RowAlignmentChoices) {
  StringPool pool;
  DiffConfig no_moves = DiffConfig::balanced();
  // With zero iterations the displaced run FGH is expected as rows added at 2 to 4 and removed
  // from 5 to 7, not as one move.
  no_moves.max_move_iterations = 0;
  struct Case {
    const char* name;
    const char* old_rows;
    const char* new_rows;
    DiffConfig config;
    const char* rule;
    Ops expected;
  };
  // In the first case FGH stands at old rows 5 to 7 and new rows 2 to 4, which prints as 5+3->2:
  // first old row, row count, first new row.
  const Case cases[] = {
      {"displaced_run_becomes_a_move", "ABCDEFGHI", "ABFGHCDEI", DiffConfig::balanced(), "moved-rows",
       {"BlockMovedRows 5+3->2"}},
      {"without_move_detection_rows_leave_and_arrive",
       "ABCDEFGHI",
       "ABFGHCDEI",
       no_moves,
       "aligned-rows-beside-one-sided",
       {"RowAdded 2", "RowAdded 3", "RowAdded 4", "RowRemoved 5", "RowRemoved 6", "RowRemoved 7"}},
      // The same rows in another order: the row outside the longest
      // increasing run moves (of two, the earlier old row stays).
      {"swapped_rows_are_one_move", "ABCD", "BACD", DiffConfig::balanced(), "moved-rows", {"BlockMovedRows 1+1->0"}},
      {"row_appended", "ABC", "ABCD", DiffConfig::balanced(), "aligned-rows-beside-one-sided", {"RowAdded 3"}},
      // No row pairs at all: row k against row k.
      {"all_rows_new", "ABC", "XYZW", DiffConfig::balanced(), "unpaired-rows-positional",
       {"CellEdited A1", "CellEdited B1", "CellEdited C1", "CellEdited A2", "CellEdited B2", "CellEdited C2",
        "CellEdited A3", "CellEdited B3", "CellEdited C3", "RowAdded 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rule;
    EXPECT_EQ(run_aligned(pool, letter_rows(pool, c.old_rows), letter_rows(pool, c.new_rows), c.config, &rule),
              c.expected);
    EXPECT_EQ(rule, c.rule);
  }
}

TEST(CellDiffStrategies, AlignedColumnsClassifyFormulasWithTheColumnShift) {
  StringPool pool;
  // The formula moved with its column, so only its new value makes an edit.
  const Grid old_grid = testing::cell_grid(pool, {{"a", "b", "=A1*2|2"}});
  // The inserted x pushes the formula from C1 to D1 and its reference goes from A1 to B1, both one
  // column to the right.
  const Grid new_grid = testing::cell_grid(pool, {{"a", "b", "x", "=B1*2|3"}});
  // Old column 2 pairs with new column 3, which is the shift of +1 the formula is classified with;
  // new column 2 has no partner.
  const AlignmentResult columns{{{0, 0}, {1, 1}, {2, 3}}, {2}, {}, {}};
  EmitHarness h(pool, DiffConfig::most_precise());
  ASSERT_TRUE(emit_plan(h.ctx, {old_grid, new_grid}, aligned_columns_plan("test", columns, old_grid, new_grid)));
  EXPECT_EQ(h.summary(), (Ops{"CellEdited D1", "ColumnAdded 2"}));
  EXPECT_EQ(std::get<CellEdited>(h.sink.ops()[0]).formula_diff, FormulaDiffResult::Filled);
}

TEST(CellDiffStrategies, ReplacedRunsSplitWhereNewRowsJump) {
  StringPool pool;
  const Grid old_grid = testing::distinct_grid(pool, 6, 70);
  const Grid new_grid = testing::distinct_grid(pool, 8, 70, "new");
  const DiffConfig config = DiffConfig::balanced();
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  // Old rows 2 to 5 pair with new rows 4 to 7, so the new side jumps from 1 to 4 while the old
  // rows run on without a gap.
  const AlignmentResult a{{{0, 0}, {1, 1}, {2, 4}, {3, 5}, {4, 6}, {5, 7}}, {2, 3}, {}, {}};
  EmitHarness h(pool, config);
  ASSERT_TRUE(emit_plan(h.ctx, {old_grid, new_grid, &old_view, &new_view}, aligned_rows_plan("test", a, old_grid, new_grid)));
  // The two rows before the jump are reported singly, the four after it as one rectangle placed by
  // new row. A rectangle across the jump would also cover rows 2 and 3, which are reported as
  // added.
  EXPECT_EQ(h.summary(), (Ops{"RowReplaced 0", "RowReplaced 1", "RectReplaced 4+4 x 0+70", "RowAdded 2", "RowAdded 3"}));
}

// Row pairs are compared a batch at a time (1872 rows of 70 cells) while
// the batch before is emitted: a run of replaced rows across a batch's end
// stays one rectangle, and the last, shorter batch reports only its own.
TEST(CellDiffStrategies, ReplacedRunAcrossBatchesStaysOneRectangle) {
  StringPool pool;
  const Grid old_grid = testing::distinct_grid(pool, 4000, 70);
  Grid new_grid = testing::distinct_grid(pool, 4000, 70);
  // Rows 1870 and 1871 end the first batch of 1872 and rows 1872 to 1875 open the second, so the
  // six replaced rows straddle the boundary.
  for (std::uint32_t row = 1870; row < 1876; ++row) {
    for (std::uint32_t col = 0; col < 70; ++col) {
      new_grid.insert_cell(row, col, text(pool, "r" + std::to_string(row * 70 + col)));
    }
  }
  // 4000 rows make two full batches and a last one of 256, rows 3744 to 3999; this edit is in its
  // final row.
  new_grid.insert_cell(3999, 3, text(pool, "last"));
  const DiffConfig config = DiffConfig::balanced();
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  AlignmentResult in_place;
  for (std::uint32_t row = 0; row < 4000; ++row) in_place.matched.emplace_back(row, row);
  auto report = [&] {
    EmitHarness h(pool, config);
    EXPECT_TRUE(emit_plan(h.ctx, {old_grid, new_grid, &old_view, &new_view},
                          aligned_rows_plan("test", in_place, old_grid, new_grid)));
    return h.summary();
  };
  Ops serial;
  {
    // The limit holds only while `one` lives, so the block must end before the second report for
    // that one to run in parallel.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    serial = report();
  }
  EXPECT_EQ(serial, (Ops{"RectReplaced 1870+6 x 0+70", "CellEdited D4000"}));
  EXPECT_EQ(report(), serial);
}

TEST(CellDiffStrategies, SameReportOnOneThreadAndOnThePool) {
  StringPool pool;
  const Grid old_grid = testing::distinct_grid(pool, 5000, 5);
  Grid new_grid = with_row_inserted(pool, old_grid, 2500);
  // Multiples of 97 below 5001 run from 0 to 4947, which is 52 rows. 2500 is not among them, so no
  // edit falls in the inserted row.
  for (std::uint32_t row = 0; row < 5001; row += 97) new_grid.insert_cell(row, row % 5, text(pool, "e" + std::to_string(row)));
  const DiffConfig config = DiffConfig::balanced();
  Ops serial;
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    serial = run_aligned(pool, old_grid, new_grid, config);
  }
  EXPECT_EQ(run_aligned(pool, old_grid, new_grid, config), serial);
  EXPECT_EQ(serial.size(), 53u);  // 52 edits and the inserted row
}

}  // namespace
}  // namespace gridlark
