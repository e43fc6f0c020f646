// Rows that stay one row through their edits, through `gridlark diff`: a row
// revised in most of its cells but its key, a one-cell row of a list edited
// beside a row inserted below it, and a row moved by a sort and edited are
// each one row with their edits; a blank row that stayed below rows that
// moved is no operation at all.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

Lines lines_of(const Rows& old_rows, const Rows& new_rows) { return testing::diff_data_sheets(old_rows, new_rows).lines; }

// A header and twelve rows `width` cells wide: a key, then distinct numbers.
Rows wide_table(int width) {
  Rows rows{{"Key"}};
  for (int col = 1; col < width; ++col) rows[0].push_back("c" + std::to_string(col));
  for (int row = 1; row <= 12; ++row) {
    std::vector<std::string> cells{"k" + std::to_string(row)};
    for (int col = 1; col < width; ++col) cells.push_back(std::to_string(100 * row + col));
    rows.push_back(cells);
  }
  return rows;
}

TEST(RowsKeepTheirEdits, ARowRevisedInMostOfItsCellsIsEditedWhereItStands) {
  struct Case {
    int width, edited;
  };
  for (const Case c : {Case{4, 3}, Case{6, 3}, Case{20, 10}}) {
    SCOPED_TRACE(std::to_string(c.edited) + " of " + std::to_string(c.width));
    Rows revised = wide_table(c.width);
    Lines expected;
    for (int col = 1; col <= c.edited; ++col) {
      const std::string before = revised[6][col];
      revised[6][col] = std::to_string(7000 + col);
      expected.push_back("Cell " + std::string(1, static_cast<char>('A' + col)) + "7: " + before + " → " +
                         revised[6][col]);
    }
    EXPECT_EQ(lines_of(wide_table(c.width), revised), expected);
  }
}

TEST(RowsKeepTheirEdits, AnEditBesideARowInsertedInAListIsAnEdit) {
  const Rows list = {{"Code"}, {"alpha"}, {"bravo"}, {"charlie"}, {"delta"}, {"echo"}, {"foxtrot"}, {"golf"}};
  Rows edited = list;
  edited[5] = {"ECHO!"};
  edited.insert(edited.begin() + 6, Rows::value_type{"new"});
  EXPECT_EQ(lines_of(list, edited), (Lines{"Cell A6: \"echo\" → \"ECHO!\"", "Row 7: ADDED"}));
  // Two rows inserted after two edited ones: the edits pair from the top.
  Rows two = list;
  two[4] = {"DELTA"};
  two[5] = {"ECHO"};
  two.insert(two.begin() + 6, {Rows::value_type{"new1"}, Rows::value_type{"new2"}});
  EXPECT_EQ(lines_of(list, two), (Lines{"Cell A5: \"delta\" → \"DELTA\"", "Cell A6: \"echo\" → \"ECHO\"",
                                        "Row 7: ADDED", "Row 8: ADDED"}));
}

TEST(RowsKeepTheirEdits, ARowSortedAndEditedMovesWithItsEdit) {
  Rows table = testing::eight_people();
  // Sorted by score, descending.
  Rows sorted = {table[0], table[7], table[4], table[1], table[6], table[3], table[8], table[5], table[2]};
  Rows edited = sorted;
  edited[4][3] = "Bristol";  // Edsger's city, after the sort
  Lines expected = lines_of(table, sorted);
  expected.insert(expected.begin(), "Cell D5: \"Wells\" → \"Bristol\"");
  EXPECT_EQ(lines_of(table, edited), expected);
}

TEST(RowsKeepTheirEdits, ABlankRowBelowReversedRowsIsNoOperation) {
  // Four rows reversed above one or two blank rows and a one-cell total.
  for (const int blanks : {1, 2}) {
    SCOPED_TRACE(blanks);
    Rows table{{"Item", "Amount"}, {"item1", "10"}, {"item2", "20"}, {"item3", "30"}, {"item4", "40"}};
    Rows reversed = table;
    std::reverse(reversed.begin() + 1, reversed.end());
    for (Rows* rows : {&table, &reversed}) {
      rows->insert(rows->end(), blanks, std::vector<std::string>{});
      rows->push_back({"Total"});
    }
    EXPECT_EQ(lines_of(table, reversed), (Lines{"Block moved: rows 3-3 → rows 4-4", "Block moved: rows 4-4 → rows 3-3",
                                                "Block moved: rows 5-5 → rows 2-2"}));
  }
}

}  // namespace
}  // namespace gridlark
