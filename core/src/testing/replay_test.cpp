// The replay check itself, on hand-made reports: a report that rebuilds the
// new sheet passes, and each way a report can contradict the workbooks (a
// line nobody accounts for, a wrong `from`, an edit on a moved cell, a kept
// formula whose text changed) fails with the place named.
#include "core/src/testing/replay.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark::testing {
namespace {

using OpsOf = std::function<std::vector<DiffOp>(StringPool&, StringId sheet)>;

// The cells, the sheet name and the operations a test replays on this workbook must use the same
// pool, because they refer to each other by id.
Workbook one_sheet(StringPool& pool, std::string_view name, const CellRows& rows) {
  Workbook wb;
  wb.sheets.push_back(Sheet{cell_grid(pool, rows), 1, pool.intern(name), SheetKind::Worksheet});
  return wb;
}

// Text such as "=A1*2|2" gives both a formula and its value, and the snapshot carries the two
// along with the address.
CellSnapshot snap(StringPool& pool, std::uint32_t row, std::uint32_t col, std::string_view text) {
  const Cell cell = cell_from_text(pool, text);
  return {{row, col}, cell.value(), cell.formula()};
}

// The row and column are the cell's place in the new sheet, counted from 0. Both snapshots get
// that address, even where the old cell stood elsewhere, so `from` is the text of the old cell
// that this place stands for.
DiffOp edit(StringPool& pool, StringId sheet, std::uint32_t row, std::uint32_t col, std::string_view from,
            std::string_view to) {
  return CellEdited{sheet, {row, col}, snap(pool, row, col, from), snap(pool, row, col, to)};
}

// The operations are a function because their ids need a pool, and one is borrowed only when the
// case runs.
struct Case {
  const char* name;
  CellRows old_rows;
  CellRows new_rows;
  OpsOf ops;
  const char* first_where;  // null when the report replays
};

// Operations count from 0 while places are named as in a sheet, so `RowRemoved{s, 1}` is "row 2
// removed". A bare address such as "A2" is a cell that came out different; one followed by
// "edited" is an operation that contradicts the old cells or another operation.
TEST(Replay, ReportsThatRebuildTheNewSheetPassAndContradictionsFail) {
  // Unreported lines shift the pairing: without `RowAdded`, old row "b" pairs with new row "x", so
  // the first difference is A2 although the new sheet's extra row is its third. For formulas, a
  // row added at 0 turns =A1*2 into =A2*2 and passes, while =A$1*2 is no such re-addressing and
  // fails although its value is still 2.
  const Case cases[] = {
      {"a row inserted",
       {{"a", "1"}, {"b", "2"}},
       {{"a", "1"}, {"x", "9"}, {"b", "2"}},
       [](StringPool&, StringId s) { return std::vector<DiffOp>{RowAdded{s, 1}}; },
       nullptr},
      {"a row inserted but not reported",
       {{"a", "1"}, {"b", "2"}},
       {{"a", "1"}, {"x", "9"}, {"b", "2"}},
       [](StringPool&, StringId) { return std::vector<DiffOp>{}; },
       "A2"},
      {"a column removed and a cell edited beside it",
       {{"a", "1", "p"}, {"b", "2", "q"}},
       {{"a", "p"}, {"b", "r"}},
       [](StringPool& pool, StringId s) {
         // With old column B removed, old C pairs with new B. The edit at B2 therefore starts from
         // "q", the old C2, and not from "2", the old B2.
         return std::vector<DiffOp>{ColumnRemoved{s, 1}, edit(pool, s, 1, 1, "q", "r")};
       },
       nullptr},
      {"an edit whose from is not the old cell",
       {{"a", "1"}},
       {{"a", "5"}},
       [](StringPool& pool, StringId s) { return std::vector<DiffOp>{edit(pool, s, 0, 1, "2", "5")}; },
       "B1 edited"},
      {"an edit on a row that is reported added",
       {{"a"}},
       {{"a"}, {"b"}},
       [](StringPool& pool, StringId s) { return std::vector<DiffOp>{RowAdded{s, 1}, edit(pool, s, 1, 0, "", "b")}; },
       "A2 edited"},
      {"a row moved down",
       {{"h"}, {"m"}, {"c"}, {"d"}},
       {{"h"}, {"c"}, {"d"}, {"m"}},
       [](StringPool&, StringId s) { return std::vector<DiffOp>{BlockMovedRows{s, 1, 1, 3}}; },
       nullptr},
      {"the same move read as two edits and the move",
       {{"h"}, {"m"}, {"c"}},
       {{"h"}, {"c"}, {"m"}},
       [](StringPool& pool, StringId s) {
         // The move takes old row 2 to new row 3, so the remaining old row 3 pairs with new row 2.
         // A2 already stands for "c", and a `from` of "m" contradicts that.
         return std::vector<DiffOp>{BlockMovedRows{s, 1, 1, 2}, edit(pool, s, 1, 0, "m", "c")};
       },
       "A2 edited"},
      {"a rectangle moved, its source left empty",
       {{"x", "y", ""}, {"1", "2", ""}},
       {{"", "", ""}, {"1", "x", "y"}},
       [](StringPool&, StringId s) { return std::vector<DiffOp>{BlockMovedRect{s, 0, 1, 0, 2, 1, 1}}; },
       nullptr},
      {"a rectangle moved onto an edited cell",
       {{"x", "y", ""}, {"1", "2", ""}},
       {{"", "", ""}, {"1", "x", "y"}},
       [](StringPool& pool, StringId s) {
         // The move carries "x" from A1 to B2, so B2 no longer stands for its old "2" when the
         // edit is checked.
         return std::vector<DiffOp>{BlockMovedRect{s, 0, 1, 0, 2, 1, 1}, edit(pool, s, 1, 1, "2", "x")};
       },
       "B2 edited"},
      // Cells inserted with a shift down: the move's source and destination
      // overlap, and the inserted cell is left empty by it.
      {"cells shifted down over their own place",
       {{"a", "1"}, {"b", "2"}},
       {{"a", ""}, {"b", "1"}, {"", "2"}},
       [](StringPool&, StringId s) { return std::vector<DiffOp>{BlockMovedRect{s, 0, 2, 1, 1, 1, 1}}; },
       nullptr},
      // Deleted with a shift up, the sheet a row shorter: the move took the
      // old cell past the new end.
      {"cells shifted up off the sheet's last row",
       {{"a", "1"}, {"b", "2"}, {"", "3"}},
       {{"a", "2"}, {"b", "3"}},
       [](StringPool&, StringId s) { return std::vector<DiffOp>{BlockMovedRect{s, 1, 2, 1, 1, 0, 1}}; },
       nullptr},
      // A cell moved up its column beside a row inserted below: no shift,
      // so the formula below reads its row's cell through the row map.
      {"a rectangle moved along its column beside an inserted row",
       {{"x", "1"}, {"", "2"}, {"", "3", "=B3*2|6"}},
       {{"x", "2"}, {"", ""}, {"n"}, {"", "3", "=B4*2|6"}},
       [](StringPool&, StringId s) { return std::vector<DiffOp>{BlockMovedRect{s, 1, 1, 1, 1, 0, 1}, RowAdded{s, 2}}; },
       nullptr},
      {"numbers equal to fifteen digits",
       {{"0.30000000000000004"}},
       {{"0.3"}},
       [](StringPool&, StringId) { return std::vector<DiffOp>{}; },
       nullptr},
      {"a kept formula whose text changed",
       {{"1", "=A1*2|2"}},
       {{"1", "=A$1*2|2"}},
       [](StringPool&, StringId) { return std::vector<DiffOp>{}; },
       "B1"},
      {"a formula re-addressed for an inserted row",
       {{"1", "=A1*2|2"}},
       {{"x", ""}, {"1", "=A2*2|2"}},
       [](StringPool&, StringId s) { return std::vector<DiffOp>{RowAdded{s, 0}}; },
       nullptr},
      {"a row removed twice",
       {{"a"}, {"b"}},
       {{"a"}},
       [](StringPool&, StringId s) { return std::vector<DiffOp>{RowRemoved{s, 1}, RowRemoved{s, 1}}; },
       "row 2 removed"},
      {"a replaced row takes the new side",
       {{"a", "1"}, {"b", "2"}},
       {{"a", "1"}, {"c", "3"}},
       [](StringPool&, StringId s) { return std::vector<DiffOp>{RowReplaced{s, 1}}; },
       nullptr},
      // Lines past the other side's end that no operation names.
      {"a last row emptied by edits to nothing",
       {{"a", "1"}, {"b", "2"}},
       {{"a", "1"}},
       [](StringPool& p, StringId s) {
         // The new sheet ends at row 1, so these edits lie past its end. Each filled old cell
         // there needs its own edit; the case below that empties only B1 of a dropped column fails
         // at B2.
         return std::vector<DiffOp>{edit(p, s, 1, 0, "b", ""), edit(p, s, 1, 1, "2", "")};
       },
       nullptr},
      {"a last row removed but not reported",
       {{"a"}, {"b"}},
       {{"a"}},
       [](StringPool&, StringId) { return std::vector<DiffOp>{}; },
       "A2"},
      {"a last column emptied in part",
       {{"a", "1"}, {"b", "2"}},
       {{"a"}, {"b"}},
       [](StringPool& p, StringId s) { return std::vector<DiffOp>{edit(p, s, 0, 1, "1", "")}; },
       "B2"},
      {"an edit to nothing past the end where no old cell was",
       {{"a"}},
       {{"a"}},
       [](StringPool& p, StringId s) { return std::vector<DiffOp>{edit(p, s, 3, 0, "z", "")}; },
       "A4 edited"},
      {"a new last row filled by edits from nothing",
       {{"a"}},
       {{"a"}, {"b"}},
       [](StringPool& p, StringId s) { return std::vector<DiffOp>{edit(p, s, 1, 0, "", "b")}; },
       nullptr},
      {"a new last row not reported",
       {{"a"}},
       {{"a"}, {"b"}},
       [](StringPool&, StringId) { return std::vector<DiffOp>{}; },
       "A2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the workbooks and the report so that it outlives them, since their ids mean
    // nothing without this pool. Each case borrows anew.
    PoolBorrow borrow;
    StringPool& pool = borrow.pool();
    const Workbook old_wb = one_sheet(pool, "Data", c.old_rows);
    const Workbook new_wb = one_sheet(pool, "Data", c.new_rows);
    DiffReport report;
    // Interning "Data" again gives the id that `one_sheet` stored, which ties the operations to
    // the sheet.
    report.ops = c.ops(pool, pool.intern("Data"));
    const ReplayResult replay = replay_report(old_wb, new_wb, pool, report);
    if (c.first_where == nullptr) {
      EXPECT_TRUE(replay.ok()) << replay.describe();
    } else {
      EXPECT_FALSE(replay.ok());
      // `EXPECT_FALSE` does not stop the test, so this guard keeps `front()` off an empty list and
      // lets the remaining cases run.
      if (!replay.ok()) {
        // Only the first difference is pinned; more may follow, as B2 does after A2 in the
        // unreported row case.
        EXPECT_EQ(replay.differences.front().where, c.first_where) << replay.describe();
      }
    }
  }
}

// Three reports are replayed on the same pair of workbooks, whose sheets differ in both name and
// content, so each report must account for the name as well as the cell.
TEST(Replay, SheetsPairByRenameAndByName) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  Workbook old_wb = one_sheet(pool, "Notes Q1", {{"a"}});
  Workbook new_wb = one_sheet(pool, "Notes Q2", {{"b"}});
  const StringId q1 = pool.intern("Notes Q1"), q2 = pool.intern("Notes Q2");
  DiffReport report;
  // The edit names the sheet by its new id, and the rename leads it back to "Notes Q1", where
  // `from` finds "a".
  report.ops = {SheetRenamed{q2, q1, q2}, edit(pool, q2, 0, 0, "a", "b")};
  EXPECT_TRUE(replay_report(old_wb, new_wb, pool, report).ok());

  // Without the rename no name matches, so the edit alone cannot pair the sheets and the old one
  // is reported first.
  report.ops = {edit(pool, q2, 0, 0, "a", "b")};
  const ReplayResult unpaired = replay_report(old_wb, new_wb, pool, report);
  // Stops the test here, because the next lines read the first difference.
  ASSERT_FALSE(unpaired.ok());
  EXPECT_EQ(unpaired.differences.front().sheet, "Notes Q1");
  EXPECT_NE(unpaired.describe().find("Sheet \"Notes Q1\" sheet: expected a new sheet of this name"),
            std::string::npos)
      << unpaired.describe();

  // Removal and addition account for both sheets without pairing them. The added sheet's cells
  // come from the new side, so "b" needs no edit.
  report.ops = {SheetRemoved{q1}, SheetAdded{q2}};
  EXPECT_TRUE(replay_report(old_wb, new_wb, pool, report).ok());
}

}  // namespace
}  // namespace gridlark::testing
