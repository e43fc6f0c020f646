// Rows that leave and arrive at one place, through `gridlark diff`: a row
// deleted beside a new one is a removed and an added row, not an edit of
// every cell; a moved row that was also edited in one cell is its move and
// that edit; an edited row at its place stays an edited row.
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
      {"a moved row with an edited cell", moved_and_edited, {"Block moved: rows 2-2 → rows 6-6", "Cell C6: 71 → 72"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(testing::eight_people(), c.new_rows), c.lines);
  }
}

// A list one column wide whose revised values happen to include another
// row's old value: that equal value is a coincidence, and the rows through
// it are edited at their places, not removed and added around it.
TEST(RowsAtOnePlace, AnOldValueAmongRevisedOnesInAListIsACoincidence) {
  const Rows forecast = {{"Forecast"}, {"100"}, {"110"}, {"120"}, {"130"}, {"140"},
                         {"150"},      {"160"}, {"170"}, {"180"}, {"190"}};
  Rows revised = forecast;
  revised[3] = {"125"};
  revised[4] = {"135"};
  revised[5] = {"145"};
  revised[6] = {"130"};  // the old value of row 5
  revised[7] = {"165"};
  EXPECT_EQ(lines_of(forecast, revised), (Lines{"Cell A4: 120 → 125", "Cell A5: 130 → 135", "Cell A6: 140 → 145",
                                                "Cell A7: 150 → 130", "Cell A8: 160 → 165"}));
  // Every row of a list changed but one, which sits one row lower: most
  // rows have no equal partner, and that one is still a coincidence.
  const Rows codes = {{"a1"}, {"b1"}, {"c1"}, {"x"}, {"d1"}, {"e1"}};
  const Rows recoded = {{"a2"}, {"b2"}, {"c2"}, {"d2"}, {"x"}, {"e2"}};
  EXPECT_EQ(lines_of(codes, recoded),
            (Lines{"Cell A1: \"a1\" → \"a2\"", "Cell A2: \"b1\" → \"b2\"", "Cell A3: \"c1\" → \"c2\"",
                   "Cell A4: \"x\" → \"d2\"", "Cell A5: \"d1\" → \"x\"", "Cell A6: \"e1\" → \"e2\""}));
  // A row that really stayed between rows deleted and inserted stays.
  Rows replaced = forecast;
  replaced.erase(replaced.begin() + 3);
  replaced.insert(replaced.begin() + 5, Rows::value_type{"999"});
  EXPECT_EQ(lines_of(forecast, replaced), (Lines{"Row 6: ADDED", "Row 4: REMOVED"}));
}

}  // namespace
}  // namespace gridlark
