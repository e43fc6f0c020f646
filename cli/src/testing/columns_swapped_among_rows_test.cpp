// Two neighbouring columns that changed places while rows were inserted or
// deleted, through `gridlark diff`: most cells of every row stay where they
// were, so the rows pair at one place beside the inserted or deleted ones;
// the swap is still one column moved, not both cells of every row edited.
#include <gtest/gtest.h>

#include <cstdint>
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

// A roster of 600 people whose two shift columns are drawn from five days:
// most rows change when the columns swap, so no row alignment is trusted
// and the columns pair by content in order, each like the other.
Rows long_roster() {
  const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri"};
  Rows rows{{"Name", "Day", "Backup", "Hours", "Team"}};
  std::uint64_t state = 11;
  auto next = [&] {
    return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33;
  };
  for (int k = 0; k < 600; ++k) {
    rows.push_back({"Person " + std::to_string(k), days[next() % 5], days[next() % 5],
                    std::to_string(10 + next() % 30), next() % 2 == 0 ? "Red" : "Blue"});
  }
  return rows;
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
    Rows old_rows, new_rows;
    Lines lines;
  };
  Rows long_inserted = long_roster();
  long_inserted.insert(long_inserted.begin() + 50,
                       {{"New one", "Mon", "Tue", "20", "Red"}, {"New two", "", "", "", ""}});
  Rows long_deleted = long_roster();
  long_deleted.erase(long_deleted.begin() + 300, long_deleted.begin() + 303);
  // One row inserted and one deleted keep the sheet's shape.
  Rows long_both = long_roster();
  long_both.erase(long_both.begin() + 400);
  long_both.insert(long_both.begin() + 20, {"New three", "Wed", "Fri", "30", "Blue"});
  Rows team_first = long_both;
  for (auto& row : team_first) std::swap(row[3], row[4]);
  const Case cases[] = {
      {"a row inserted",
       shifts(),
       with_shifts_swapped(inserted),
       {"Row 5: ADDED", "Block moved: columns C-C → columns B-B"}},
      {"a row deleted",
       shifts(),
       with_shifts_swapped(deleted),
       {"Row 7: REMOVED", "Block moved: columns C-C → columns B-B"}},
      {"a long roster, rows inserted",
       long_roster(),
       with_shifts_swapped(long_inserted),
       {"Row 51: ADDED", "Row 52: ADDED", "Block moved: columns C-C → columns B-B"}},
      {"a long roster, rows deleted",
       long_roster(),
       with_shifts_swapped(long_deleted),
       {"Row 301: REMOVED", "Row 302: REMOVED", "Row 303: REMOVED",
        "Block moved: columns C-C → columns B-B"}},
      {"a long roster, a row inserted and one deleted",
       long_roster(),
       with_shifts_swapped(long_both),
       {"Row 21: ADDED", "Row 401: REMOVED", "Block moved: columns C-C → columns B-B"}},
      {"a long roster, columns of unlike content swapped, a row inserted and one deleted",
       long_roster(),
       team_first,
       {"Row 21: ADDED", "Row 401: REMOVED", "Block moved: columns D-D → columns E-E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::diff_data_sheets(c.old_rows, c.new_rows).lines, c.lines);
  }
}

}  // namespace
}  // namespace gridlark
