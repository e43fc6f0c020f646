/*
 * Checks which sheets get a snapshot, which cells are kept when a sheet is too large, and how a
 * cell turns into display text. The sheet tests share one path: names are interned in a borrowed
 * pool, full sheets are built from them, a list of ops becomes a report, and the report yields
 * both the touched set and the op groups that steer the selection. The budget is passed by
 * reference and lowered by the cells taken, so the order of snapshot calls decides who still gets
 * cells.
 */
#include "ui_payload/src/snapshot/sheet_snapshot.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/model/common/string_pool.h"
#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

// A sheet of rows x cols numbers, every position filled.
Sheet full_sheet(StringPool& pool, std::string_view name, std::uint32_t rows, std::uint32_t cols) {
  Grid grid = Grid::dense(rows, cols);
  for (std::uint32_t r = 0; r < rows; ++r) {
    // Numbers run row by row, so each position holds a different value: with 100 columns, (2, 5)
    // holds 205.
    for (std::uint32_t c = 0; c < cols; ++c) grid.put_cell(r, c, Cell(CellValue::of_number(r * cols + c), std::nullopt));
  }
  return Sheet{.grid = std::move(grid), .name = pool.intern(name)};
}

// Keeps what is left of the budget next to the snapshots, so a test can check how much a call
// spent.
struct Built {
  std::vector<SheetSnapshot> snapshots;
  std::uint64_t budget = 0;
};

Built snapshots_of(StringPool& pool, const std::vector<Sheet>& sheets, const DiffReport& report,
                   std::uint64_t budget = kSnapshotBudget) {
  // The starting budget has to be in place before the next statement, which passes this member by
  // reference and has it lowered.
  Built built{.budget = budget};
  built.snapshots = build_sheet_snapshots(sheets, touched_sheet_set(report.ops), pool.texts(),
                                          sheet_op_groups(report), PreviewOptions{}, built.budget);
  return built;
}

// Copies the pool's texts in pool order as they stand at the call, so the sheet names the ops
// refer to must be interned before it.
DiffReport report_of(const StringPool& pool, std::vector<DiffOp> ops) {
  const auto texts = pool.texts();
  return DiffReport{.strings = std::vector<std::string>(texts.begin(), texts.end()), .ops = std::move(ops)};
}

TEST(SheetSnapshots, OnlyTouchedSheetsInWorkbookOrder) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  std::vector<Sheet> sheets;
  sheets.push_back(full_sheet(pool, "A", 2, 2));
  sheets.push_back(full_sheet(pool, "B", 2, 2));
  sheets.push_back(Sheet{.grid = Grid(4, 4), .name = pool.intern("Empty")});
  const StringId a = sheets[0].name;
  const StringId empty = sheets[2].name;

  // A named range op touches no sheet, so not even an empty snapshot comes back.
  EXPECT_TRUE(snapshots_of(pool, sheets, report_of(pool, {NamedRangeAdded{}})).snapshots.empty());

  // The ops name "Empty" before "A", yet the result follows the workbook; "B" has no op and is
  // left out.
  const Built built = snapshots_of(pool, sheets, report_of(pool, {CellEdited{.sheet = empty}, CellEdited{.sheet = a}}));
  ASSERT_EQ(built.snapshots.size(), 2u);
  EXPECT_EQ(built.snapshots[0].name, "A");
  EXPECT_EQ(built.snapshots[0].cells.size(), 4u);
  EXPECT_FALSE(built.snapshots[0].truncated);
  EXPECT_EQ(built.snapshots[0].note, std::nullopt);
  EXPECT_EQ(built.snapshots[1].name, "Empty");
  EXPECT_TRUE(built.snapshots[1].cells.empty());
  // A sheet without cells still reports its 4 x 4 size, and it costs nothing: only the four cells
  // of "A" are taken from the budget.
  EXPECT_EQ(built.snapshots[1].nrows, 4u);
  EXPECT_EQ(built.budget, kSnapshotBudget - 4);
}

TEST(SheetSnapshots, LargeSheetKeepsTheCellsAroundItsChanges) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  std::vector<Sheet> sheets;
  sheets.push_back(full_sheet(pool, "Big", 600, 100));  // 60000 cells
  const StringId big = sheets[0].name;
  std::vector<DiffOp> every_row;
  for (std::uint32_t r = 0; r < 600; ++r) every_row.push_back(RowAdded{.sheet = big, .row_idx = r});
  struct Case {
    const char* name;
    std::vector<DiffOp> ops;
    std::uint64_t budget;
    std::uint32_t included;
    std::string note;
  };
  // With a padding of 1, the edit at (10, 3) covers rows 9 to 11 and columns 2 to 4, which is 9
  // cells. A row band spans columns 0 to 79 plus one of padding, 81 in all; at row 0 the padding
  // above is cut off, leaving 2 rows, while row 300 gets 3. Bands at all 600 rows add up to 1798 x
  // 81 = 145638 positions, more than the 60000 cells. A budget of 30000 is below the per-sheet cap
  // of 50000 and so sets the limit.
  const Case cases[] = {
      // A 3 x 3 rectangle: rectangle mode takes exactly its cells.
      {"one edit", {CellEdited{.sheet = big, .addr = {10, 3}}}, kSnapshotBudget, 9,
       "Preview limited: showing 9 of 60000 non-empty cells."},
      {"two bands", {RowAdded{.sheet = big, .row_idx = 0}, RowReplaced{.sheet = big, .row_idx = 300}},
       kSnapshotBudget, 2 * 81 + 3 * 81, "Preview limited: showing 405 of 60000 non-empty cells."},
      // A band at every row covers more positions than there are cells: the
      // scan keeps the cells inside some band, columns 0 to 80 of each row.
      {"a band at every row", every_row, kSnapshotBudget, 600 * 81,
       "Preview limited: showing 48600 of 60000 non-empty cells."},
      {"budget below the cap", {}, 30000, 30000, "Preview limited: showing 30000 of 60000 non-empty cells."},
      {"budget spent", {CellEdited{.sheet = big}}, 0, 0, "Preview limited: snapshot budget reached."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, so the ops are copied before one is added and the list is moved into
    // the report.
    std::vector<DiffOp> ops = c.ops;
    ops.push_back(SheetAdded{.sheet = big});  // touches the sheet without a rectangle
    const Built built = snapshots_of(pool, sheets, report_of(pool, std::move(ops)), c.budget);
    ASSERT_EQ(built.snapshots.size(), 1u);
    const SheetSnapshot& s = built.snapshots[0];
    EXPECT_EQ(s.included_cells, c.included);
    EXPECT_EQ(s.cells.size(), c.included);
    // The total counts the whole sheet, even when the budget lets no cell through.
    EXPECT_EQ(s.total_non_empty_cells, 60000u);
    EXPECT_TRUE(s.truncated);
    EXPECT_EQ(s.note, c.note);
    EXPECT_EQ(built.budget, c.budget - c.included);
  }
}

TEST(SheetSnapshots, RectangleModeVisitsTheRectangleRowByRow) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  std::vector<Sheet> sheets;
  sheets.push_back(full_sheet(pool, "Big", 600, 100));
  const StringId big = sheets[0].name;
  // Overlapping rectangles: the shared positions are taken once.
  const Built built = snapshots_of(
      pool, sheets, report_of(pool, {CellEdited{.sheet = big, .addr = {10, 3}}, CellEdited{.sheet = big, .addr = {11, 3}}}));
  const SheetSnapshot& s = built.snapshots[0];
  // Padded, the edits cover rows 9 to 11 and 10 to 12 in columns 2 to 4. Of their 18 positions 6
  // are shared, which leaves 4 rows of 3 cells.
  ASSERT_EQ(s.cells.size(), 12u);
  EXPECT_EQ(s.cells[0].row, 9u);
  EXPECT_EQ(s.cells[0].col, 2u);
  EXPECT_EQ(s.cells[2].col, 4u);
  // Three cells per row put index 9 at the start of the fourth row, so the two rectangles come out
  // merged in row order, not one after the other.
  EXPECT_EQ(s.cells[9].row, 12u);
}

TEST(SheetSnapshots, FiveLargeSheetsShareTheBudget) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  std::vector<Sheet> sheets;
  std::vector<DiffOp> ops;
  for (int i = 0; i < 5; ++i) {
    // 500 x 100 is exactly the per-sheet cap of 50000, so such a sheet still fits whole and gets
    // no note.
    sheets.push_back(full_sheet(pool, "S" + std::to_string(i), 500, 100));
    ops.push_back(CellEdited{.sheet = sheets.back().name});
  }
  const DiffReport report = report_of(pool, std::move(ops));
  const TouchedSheets touched = touched_sheet_set(report.ops);
  const SheetOpGroups groups = sheet_op_groups(report);
  // One variable serves both calls below: four sheets of the old side use up 4 x 50000 = 200000,
  // so its fifth sheet and the entire new side find nothing left.
  std::uint64_t budget = kSnapshotBudget;
  const auto old_side = build_sheet_snapshots(sheets, touched, pool.texts(), groups, PreviewOptions{}, budget);
  const auto new_side = build_sheet_snapshots(sheets, touched, pool.texts(), groups, PreviewOptions{}, budget);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(old_side[i].cells.size(), 50000u);
    EXPECT_FALSE(old_side[i].note);
  }
  EXPECT_EQ(old_side[4].note, "Preview limited: snapshot budget reached.");
  for (const SheetSnapshot& s : new_side) EXPECT_EQ(s.note, "Preview limited: snapshot budget reached.");
}

TEST(PreviewCell, DisplayTexts) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const StringId text = pool.intern("hello");
  const StringId error = pool.intern("#N/A");
  const StringId sum = pool.intern("SUM(A1:A3)");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An empty expected value differs from a missing one: a blank value displays as "", while a cell
  // with only a formula has no value at all.
  struct Case {
    Cell cell;
    std::optional<std::string> value;
    std::optional<std::string> formula;
  };
  const Case cases[] = {
      {Cell(CellValue::of_number(3.0), std::nullopt), "3", std::nullopt},
      {Cell(CellValue::of_number(2.5), std::nullopt), "2.5", std::nullopt},
      {Cell(CellValue::of_number(0.1), std::nullopt), "0.1", std::nullopt},
      {Cell(CellValue::of_number(1e21), std::nullopt), "1000000000000000000000", std::nullopt},
      {Cell(CellValue::of_number(1e-7), std::nullopt), "0.0000001", std::nullopt},
      {Cell(CellValue::of_number(-0.0), std::nullopt), "-0", std::nullopt},
      {Cell(CellValue::of_number(nan), std::nullopt), "NaN", std::nullopt},
      {Cell(CellValue::of_number(-nan), std::nullopt), "NaN", std::nullopt},
      {Cell(CellValue::of_number(-INFINITY), std::nullopt), "-inf", std::nullopt},
      {Cell(CellValue::of_bool(true), std::nullopt), "TRUE", std::nullopt},
      {Cell(CellValue::of_text(text), std::nullopt), "hello", std::nullopt},
      {Cell(CellValue::of_error(error), std::nullopt), "#N/A", std::nullopt},
      {Cell(CellValue::blank(), std::nullopt), "", std::nullopt},
      {Cell(std::nullopt, sum), std::nullopt, "=SUM(A1:A3)"},
  };
  for (const Case& c : cases) {
    std::vector<PreviewCell> cells;
    // Row and column differ so that swapping them would fail the checks below.
    make_preview_cell(cells, pool.texts(), 4, 7, c.cell);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].row, 4u);
    EXPECT_EQ(cells[0].col, 7u);
    EXPECT_EQ(cells[0].value, c.value);
    EXPECT_EQ(cells[0].formula, c.formula);
  }
  // The longest plain text a double has.
  EXPECT_EQ(plain_number_text(5e-324), "0." + std::string(323, '0') + "5");
}

}  // namespace
}  // namespace gridlark
