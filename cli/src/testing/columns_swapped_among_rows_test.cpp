// Two neighbouring columns that changed places while rows were inserted or
// deleted, through `gridlark diff`: most cells of every row stay where they
// were, so the rows pair at one place beside the inserted or deleted ones;
// the swap is still one column moved, not both cells of every row edited.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// People with a day and a backup shift, both words of one list.
Rows shifts() {
  return {{"Name", "Day", "Backup", "Score"}, {"Ada", "Mon", "Tue", "71"},   {"Alan", "Wed", "Mon", "8"},
          {"Barbara", "Fri", "Thu", "45"},    {"Claude", "Tue", "Fri", "82"}, {"Donald", "Thu", "Wed", "19"},
          {"Edsger", "Mon", "Thu", "56"},     {"Frances", "Wed", "Tue", "93"}, {"Grace", "Fri", "Mon", "30"}};
}

Rows with_shifts_swapped(Rows rows) {
  for (auto& row : rows) std::swap(row[1], row[2]);
  return rows;
}

TEST(ColumnsSwappedAmongRows, TheSwapIsOneColumnMoveBesideTheRowOperations) {
  Rows inserted = shifts();
  inserted.insert(inserted.begin() + 4, {"Hedy", "Thu", "Mon", "77"});
  Rows deleted = shifts();
  deleted.erase(deleted.begin() + 6);
  struct Case {
    const char* name;
    Rows new_rows;
    Lines lines;
  };
  const Case cases[] = {
      {"a row inserted", with_shifts_swapped(inserted), {"Row 5: ADDED", "Block moved: columns C-C → columns B-B"}},
      {"a row deleted", with_shifts_swapped(deleted), {"Row 7: REMOVED", "Block moved: columns C-C → columns B-B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::diff_data_sheets(shifts(), c.new_rows).lines, c.lines);
  }
}

}  // namespace
}  // namespace gridlark
