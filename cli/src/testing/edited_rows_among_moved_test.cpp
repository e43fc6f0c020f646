// Edited rows among rows that moved, through `gridlark diff`: an edited row
// that stays between the rows kept in order is an edited row, whatever the
// rows around it did, a row that moved and was edited moves with its edit,
// and two rows that swapped places and were both edited are no edit of
// every cell of both.
#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

Lines lines_of(const Rows& old_rows, const Rows& new_rows) { return testing::diff_data_sheets(old_rows, new_rows).lines; }

TEST(EditedRowsAmongMoved, EachReadsAsTheShortestConsistentReport) {
  const Rows four = {{"Name", "Team", "Score", "City"},
                     {"Ada", "Eng", "71", "Leeds"},
                     {"Alan", "Ops", "8", "York"},
                     {"Barbara", "Sales", "45", "Bath"},
                     {"Claude", "Eng", "82", "Hull"}};
  // Barbara and Claude swapped, each edited, and Ada's score edited: most
  // rows of the small table differ at their places.
  const Rows swapped = {{"Name", "Team", "Score", "City"},
                        {"Ada", "Eng", "72", "Leeds"},
                        {"Alan", "Ops", "8", "York"},
                        {"Claude", "Eng", "83", "Hull"},
                        {"Barbara", "Sales", "45", "Hove"}};
  const Rows seven = {{"Name", "Team", "Score", "City"}, {"Barbara", "Sales", "45", "Bath"},
                      {"Claude", "Eng", "82", "Hull"},   {"Ada", "Eng", "71", "Leeds"},
                      {"Alan", "Ops", "8", "York"},      {"Donald", "Ops", "19", "Ely"},
                      {"Edsger", "Sales", "56", "Wells"}, {"Frances", "Eng", "93", "Ripon"}};
  // Alan edited where he stays, Edsger moved up past Donald, Ada edited and
  // moved to the end.
  const Rows reordered = {{"Name", "Team", "Score", "City"}, {"Barbara", "Sales", "45", "Bath"},
                          {"Claude", "Eng", "82", "Hull"},   {"Alan", "Ops", "9", "York"},
                          {"Edsger", "Sales", "56", "Wells"}, {"Donald", "Ops", "19", "Ely"},
                          {"Frances", "Eng", "93", "Ripon"}, {"Ada", "Eng", "70", "Leeds"}};
  struct Case {
    const char* name;
    const Rows& old_rows;
    const Rows& new_rows;
    Lines lines;
  };
  const Case cases[] = {
      {"two rows swapped and both edited",
       four,
       swapped,
       {"Cell C2: 71 → 72", "Row 4: ADDED", "Row 5: ADDED", "Row 4: REMOVED", "Row 5: REMOVED"}},
      {"an edited row kept in order among moved ones",
       seven,
       reordered,
       {"Cell C8: 71 → 70", "Cell C4: 8 → 9", "Block moved: rows 4-4 → rows 8-8", "Block moved: rows 7-7 → rows 5-5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.old_rows, c.new_rows), c.lines);
  }
}

}  // namespace
}  // namespace gridlark
