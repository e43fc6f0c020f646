// A column moved while rows were inserted or deleted, through `gridlark
// diff`: every row's content changed places, so the rows align only on the
// columns paired by their content, and the moved column is one move, not a
// column removed and one added, nor every row removed and added again.
#include <gtest/gtest.h>

#include <string>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// The rows with their second column (Team) moved to the end.
Rows with_team_last(Rows rows) {
  for (auto& row : rows) {
    std::string team = row[1];
    row.erase(row.begin() + 1);
    row.push_back(team);
  }
  return rows;
}

TEST(ColumnMovedAmongRows, TheColumnIsOneMoveBesideTheRowOperations) {
  Rows inserted = testing::eight_people();
  inserted.insert(inserted.begin() + 4, {"Hedy", "Eng", "77", "Vienna"});
  Rows deleted = testing::eight_people();
  deleted.erase(deleted.begin() + 6);
  Rows edited = testing::eight_people();
  edited.insert(edited.begin() + 4, {"Hedy", "Eng", "77", "Vienna"});
  edited[2][1] = "Eng";  // Alan changed teams: the moved column is edited
  struct Case {
    const char* name;
    Rows new_rows;
    Lines lines;
  };
  const Case cases[] = {
      {"a row inserted", with_team_last(inserted), {"Row 5: ADDED", "Block moved: columns B-B → columns D-D"}},
      {"a row deleted", with_team_last(deleted), {"Row 7: REMOVED", "Block moved: columns B-B → columns D-D"}},
      {"the moved column edited too",
       with_team_last(edited),
       {"Row 5: ADDED", "Column D: ADDED", "Column B: REMOVED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::diff_data_sheets(testing::eight_people(), c.new_rows).lines, c.lines);
  }
}

}  // namespace
}  // namespace gridlark
