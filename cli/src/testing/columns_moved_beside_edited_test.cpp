// A column moved beside columns that were edited, through `gridlark diff`:
// where the edited columns are the ones that changed places (the moved
// column stays in order with the rest), they are removed and added, and a
// formula column that names them goes with them, so that the report is the
// shortest that rebuilds the new table.
#include <string>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

TEST(ColumnsMovedBesideEdited, TheShortestReadingReplacesTheEditedColumns) {
  // Item, Amount, Price and Total = Amount * Price; Amount moved to the end
  // and two prices edited, so two totals changed with them.
  const Rows old_rows = {{"Item", "Amount", "Price", "Total"},
                         {"pens", "4", "2.5", "=B2*C2|10"},
                         {"ink", "2", "7", "=B3*C3|14"},
                         {"pads", "5", "3", "=B4*C4|15"},
                         {"clips", "9", "1", "=B5*C5|9"}};
  const Rows new_rows = {{"Item", "Price", "Total", "Amount"},
                         {"pens", "2.5", "=D2*B2|10", "4"},
                         {"ink", "8", "=D3*B3|16", "2"},
                         {"pads", "3", "=D4*B4|15", "5"},
                         {"clips", "1.5", "=D5*B5|13.5", "9"}};
  const testing::ReportLines report = testing::diff_data_sheets(old_rows, new_rows);
  EXPECT_EQ(report.lines, (Lines{"Column B: ADDED", "Column C: ADDED", "Column C: REMOVED", "Column D: REMOVED"}));
}

}  // namespace
}  // namespace gridlark
