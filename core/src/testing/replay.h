// Test-only check of a spreadsheet-mode report against the two workbooks it
// was made from: its operations, applied to the old workbook, must give the
// new one, with nothing contradicted and nothing invented.
//
// For every sheet pair the report's rows and columns make one row map and
// one column map: removed lines by old index, added lines by new index,
// moved blocks from old to new, and the remaining lines paired in order.
// Moved rectangles carry their old cells to their destination and leave
// their source empty. Added rows, columns and sheets and the contents of
// `RowReplaced` / `RectReplaced` come from the new side. Every `CellEdited`
// then lands at its new address; its `from` must be the old cell that
// position stands for. Cells kept without an operation are the old cells,
// their formulas either as they were or re-addressed the way the
// application rewrites references for the rows, columns and sheet names
// the report changed. The result must equal the new workbook cell for
// cell: values by the 15-digit equality, formulas by text.
//
// Database-mode reports are out of scope: reordered keyed rows give no
// operation there by design.
//
// Example:
//   const ReplayResult replay = replay_report(old_wb, new_wb, pool, report);
//   EXPECT_TRUE(replay.ok()) << replay.describe();
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/src/diff/diff_report.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark::testing {

// One place where the replayed workbook and the new one part, or one
// operation that contradicts the workbooks or another operation.
struct ReplayDifference {
  std::string sheet;
  std::string where;     // "B7", "row 12", "column C", or the operation
  std::string expected;  // what the report's operations give
  std::string got;       // what the workbooks hold
};

struct ReplayResult {
  // The first differences in sheet order, then row-major.
  std::vector<ReplayDifference> differences;
  std::size_t total = 0;  // all of them, also those not kept

  bool ok() const { return total == 0; }
  // One line per kept difference, then how many more there were:
  //   Sheet "Data" B7: expected 5 (=A7*2), got 6
  std::string describe() const;
};

// Replays `report` (whose ids are those of `pool`, where both workbooks
// were opened) on `old_wb` and compares the result with `new_wb`. Keeps the
// first `max_kept` differences and counts the rest.
ReplayResult replay_report(const Workbook& old_wb, const Workbook& new_wb, const StringPool& pool,
                           const DiffReport& report, std::size_t max_kept = 12);

}  // namespace gridlark::testing
