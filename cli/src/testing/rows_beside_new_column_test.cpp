// Rows that leave and arrive at one place while a column is inserted, through
// `gridlark diff`: the rows and the columns are aligned together then, and an
// edited row next to a deleted one must still read as one row edited, while
// a row replaced by an unrelated one at its place is a removed and an added
// row, not an edit of every cell, and a column left with few cells is still
// paired with its old self by them.
#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// The rows with a column "Born" inserted before the scores.
Rows with_born_column(Rows rows) {
  for (std::size_t row = 0; row < rows.size(); ++row) {
    rows[row].insert(rows[row].begin() + 2, row == 0 ? "Born" : std::to_string(1900 + 7 * row));
  }
  return rows;
}

Lines lines_of(const Rows& old_rows, const Rows& new_rows) { return testing::diff_data_sheets(old_rows, new_rows).lines; }

TEST(RowsBesideNewColumn, EachReadsAsTheShortestConsistentReport) {
  struct Case {
    const char* name;
    Rows new_rows;
    Lines lines;
  };
  Rows edited_beside_deleted = with_born_column(testing::eight_people());  // Alan deleted, Barbara's score and city edited
  edited_beside_deleted[3][3] = "46";
  edited_beside_deleted[3][4] = "Bude";
  edited_beside_deleted.erase(edited_beside_deleted.begin() + 2);
  Rows replaced = with_born_column(testing::eight_people());  // Claude deleted, Ivan inserted in his place
  replaced[4] = {"Ivan", "Legal", "1931", "64", "Truro"};
  // Five people deleted and Barbara's score edited: too few scores are left
  // for the column to pair by its contents, but its cells still say it is
  // the old score column and not the new one beside it.
  Rows few_left = with_born_column(testing::eight_people());
  few_left[3][3] = "46";
  for (const std::size_t row : {8, 6, 5, 4, 2}) few_left.erase(few_left.begin() + static_cast<std::ptrdiff_t>(row));
  const Case cases[] = {
      {"an edited row beside a deleted one",
       edited_beside_deleted,
       {"Cell D3: 45 → 46", "Cell E3: \"Bath\" → \"Bude\"", "Row 3: REMOVED", "Column C: ADDED"}},
      {"a row deleted beside a new one", replaced, {"Row 5: ADDED", "Row 5: REMOVED", "Column C: ADDED"}},
      {"a column with few cells left",
       few_left,
       {"Cell D3: 45 → 46", "Row 3: REMOVED", "Row 5: REMOVED", "Row 6: REMOVED", "Row 7: REMOVED", "Row 9: REMOVED",
        "Column C: ADDED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(testing::eight_people(), c.new_rows), c.lines);
  }
}

}  // namespace
}  // namespace gridlark
