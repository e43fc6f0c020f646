// Rows that leave and arrive at one place, through `gridlark diff`: a row
// deleted beside a new one is a removed and an added row, not an edit of
// every cell; a moved row that was also edited is a removed and an added
// row, never a move with an edit at its destination; an edited row at its
// place stays an edited row.
#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

Lines lines_of(const Rows& old_rows, const Rows& new_rows) { return testing::diff_data_sheets(old_rows, new_rows).lines; }

TEST(RowsAtOnePlace, EachReadsAsTheShortestConsistentReport) {
  struct Case {
    const char* name;
    Rows new_rows;
    Lines lines;
  };
  Rows replaced = testing::eight_people();
  replaced[4] = {"Ivan", "Legal", "64", "Truro"};  // Claude deleted, Ivan inserted in his place
  Rows edited = testing::eight_people();
  edited[4][2] = "83";
  edited[4][3] = "Hove";
  Rows moved_and_edited = testing::eight_people();  // Ada moved below Donald and her score edited
  moved_and_edited.erase(moved_and_edited.begin() + 1);
  moved_and_edited.insert(moved_and_edited.begin() + 5, Rows::value_type{"Ada", "Eng", "72", "Leeds"});
  const Case cases[] = {
      {"a row deleted beside a new one", replaced, {"Row 5: ADDED", "Row 5: REMOVED"}},
      {"an edited row at its place", edited, {"Cell C5: 82 → 83", "Cell D5: \"Hull\" → \"Hove\""}},
      {"a moved row with an edited cell", moved_and_edited, {"Row 6: ADDED", "Row 2: REMOVED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(testing::eight_people(), c.new_rows), c.lines);
  }
}

}  // namespace
}  // namespace gridlark
