/*
 * Checks the estimate on small hand-built sheets: which ones share a key, and that a shared key
 * counts its larger grid instead of the sum.
 */
#include "cli/src/commands/diff/cell_estimate.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/src/model/common/string_pool.h"

namespace gridlark {
namespace {

Sheet sheet_with_cells(std::string_view name, SheetKind kind, std::uint32_t cells) {
  // The grid has one row more than it has stored cells, so an estimate taken from grid dimensions
  // would miss the expected totals.
  Sheet sheet{Grid(cells + 1, 1), std::nullopt, 0, kind};
  {
    PoolBorrow borrow;
    sheet.name = borrow.pool().intern(name);
  }
  for (std::uint32_t row = 0; row < cells; ++row) {
    sheet.grid.insert_cell(row, 0, Cell(CellValue::of_number(row), std::nullopt));
  }
  return sheet;
}

TEST(CellEstimate, CaseOnlyNamesOfOneKindCountTheirLargerGridOnce) {
  std::vector<Sheet> old_sheets;
  old_sheets.push_back(sheet_with_cells("Data", SheetKind::Worksheet, 10));
  old_sheets.push_back(sheet_with_cells("Only", SheetKind::Worksheet, 5));
  std::vector<Sheet> new_sheets;
  new_sheets.push_back(sheet_with_cells("DATA", SheetKind::Worksheet, 30));
  // "Data" and "DATA" share a key and give max(10, 30) = 30; "Only" adds 5.
  EXPECT_EQ(estimate_cell_count(old_sheets, new_sheets), 35u);
}

TEST(CellEstimate, SheetsOfDifferentKindsNeverShareAKey) {
  std::vector<Sheet> old_sheets;
  old_sheets.push_back(sheet_with_cells("Data", SheetKind::Worksheet, 10));
  std::vector<Sheet> new_sheets;
  new_sheets.push_back(sheet_with_cells("data", SheetKind::Chart, 3));
  // The names match once lower-cased, but the kinds differ, so both count: 10 + 3.
  EXPECT_EQ(estimate_cell_count(old_sheets, new_sheets), 13u);
  EXPECT_EQ(estimate_cell_count({}, {}), 0u);
}

}  // namespace
}  // namespace gridlark
