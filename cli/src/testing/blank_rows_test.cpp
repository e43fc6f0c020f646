// Blank rows inserted and deleted as a user spaces out a table, through
// `gridlark diff`: a blank row holds nothing that says where it went, so a
// blank row deleted beside blank rows inserted elsewhere is a removed and
// added rows, never a move, and a column inserted beside them is one column
// added, not an edit of every cell it shifted.
#include <string>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// A header and twenty rows of a name, two numbers and a code, with a blank
// separator row before row `separator` (1-based row of the data) when given.
Rows table(int separator = 0) {
  Rows rows{{"a", "b", "c", "d"}};
  for (int k = 1; k <= 20; ++k) {
    if (k == separator) rows.push_back({});
    rows.push_back({"r" + std::to_string(k), std::to_string(k), std::to_string(2 * k), "x" + std::to_string(k)});
  }
  return rows;
}

// `rows` with two blank rows before its fifth row and without its blank
// rows elsewhere; with `blank_column`, an empty column inserted before C.
Rows spaced(const Rows& rows, bool blank_column) {
  Rows out;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (row == 5) out.insert(out.end(), 2, std::vector<std::string>{});
    if (rows[row].empty()) continue;
    std::vector<std::string> cells = rows[row];
    if (blank_column) cells.insert(cells.begin() + 2, "");
    out.push_back(cells);
  }
  return out;
}

TEST(BlankRows, ABlankRowIsNeverMovedAndAColumnBesideThemIsAdded) {
  struct Case {
    const char* name;
    Rows old_rows, new_rows;
    Lines lines;
  };
  const Case cases[] = {
      {"blank rows inserted, the separator deleted", table(15), spaced(table(15), false),
       {"Row 6: ADDED", "Row 7: ADDED", "Row 16: REMOVED"}},
      {"and an empty column inserted", table(15), spaced(table(15), true),
       {"Row 6: ADDED", "Row 7: ADDED", "Row 16: REMOVED", "Column C: ADDED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::diff_data_sheets(c.old_rows, c.new_rows).lines, c.lines);
  }
}

}  // namespace
}  // namespace gridlark
