// A table whose every row depends on its total (a column of shares), with
// one row deleted, through `gridlark diff`: every remaining row changed, so
// no row is found again by its content, yet each must still read as its old
// self with its share edited, not as all rows removed and added again.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// Items 1..count with amounts 1..count, each row's share of the total, and
// the total row; `without` (an amount) is left out.
Rows shares_table(int count, int without) {
  long total = 0;
  for (int amount = 1; amount <= count; ++amount) total += amount == without ? 0 : amount;
  const int rows = count - (without > 0 ? 1 : 0);
  const std::string total_cell = "$B$" + std::to_string(rows + 2);
  Rows table{{"Item", "Amount", "Share"}};
  for (int amount = 1; amount <= count; ++amount) {
    if (amount == without) continue;
    const std::string row = std::to_string(table.size() + 1);
    std::ostringstream share;
    share.precision(17);
    share << "=B" << row << "/" << total_cell << "|" << static_cast<double>(amount) / static_cast<double>(total);
    table.push_back({"Item " + std::to_string(amount), std::to_string(amount), share.str()});
  }
  table.push_back({"Total", "=SUM(B2:B" + std::to_string(rows + 1) + ")|" + std::to_string(total)});
  return table;
}

TEST(ShareOfTotal, ADeletedRowLeavesTheOthersEdited) {
  const int count = 300;
  const Lines lines = testing::diff_data_sheets(shares_table(count, 0), shares_table(count, 50)).lines;
  std::size_t removed = 0, share_edits = 0, total_edits = 0, other = 0;
  for (const std::string& line : lines) {
    if (line == "Row 51: REMOVED") {
      ++removed;
    } else if (line.starts_with("Cell C")) {
      ++share_edits;
    } else if (line.starts_with("Cell B" + std::to_string(count + 1) + ":")) {
      ++total_edits;
    } else {
      ++other;
      ADD_FAILURE() << line;
    }
  }
  EXPECT_EQ(removed, 1u);
  EXPECT_EQ(share_edits, static_cast<std::size_t>(count - 1));
  EXPECT_EQ(total_edits, 1u);
  EXPECT_EQ(other, 0u);
}

}  // namespace
}  // namespace gridlark
