// Cells inserted or deleted inside one table with the rest of its column or
// row shifted along, through `gridlark diff`: the shifted cells are one
// moved rectangle (its source and destination overlap), what was typed into
// the inserted cells is edited from nothing, and the table beside or below
// is never named.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// Two tables side by side, A:C and E:G, of 20 rows of distinct texts; the
// left one ends with "ok" in every cell of its last column, as a status.
Rows side_by_side() {
  Rows out(20, std::vector<std::string>(7));
  for (std::size_t r = 0; r < 20; ++r) {
    for (std::size_t c : {0, 1, 4, 5, 6}) out[r][c] = "r" + std::to_string(r) + "c" + std::to_string(c);
    out[r][2] = "ok";
  }
  return out;
}

// A table in rows 1-10 and another in rows 12-20, A:E each.
Rows one_above_another() {
  Rows out(20, std::vector<std::string>(5));
  for (std::size_t r = 0; r < 20; ++r) {
    if (r == 10) continue;
    for (std::size_t c = 0; c < 5; ++c) out[r][c] = (r < 10 ? "top" : "low") + std::to_string(r) + std::to_string(c);
  }
  return out;
}

// Columns [first, first + width) from row `at` on: `count` cells inserted
// (`typed` in each, or blank) or, with `count` negative, deleted.
Rows shifted_down(Rows rows, std::size_t first, std::size_t width, std::size_t at, int count,
                  const std::string& typed = "") {
  const Rows before = rows;
  const std::size_t cols = rows.front().size();
  if (count > 0) rows.resize(rows.size() + static_cast<std::size_t>(count), std::vector<std::string>(cols));
  for (std::size_t r = at; r < rows.size(); ++r) {
    const long from = static_cast<long>(r) - count;
    for (std::size_t c = first; c < first + width; ++c) {
      const bool moved = from >= static_cast<long>(at) && from < static_cast<long>(before.size());
      rows[r][c] = moved ? before[static_cast<std::size_t>(from)][c] : (count > 0 ? typed : "");
    }
  }
  return rows;
}

// Rows [first, first + height) from column `at` on, the same along the row.
Rows shifted_right(Rows rows, std::size_t first, std::size_t height, std::size_t at, int count) {
  const Rows before = rows;
  const std::size_t cols = rows.front().size() + static_cast<std::size_t>(std::max(count, 0));
  for (auto& row : rows) row.resize(cols);
  for (std::size_t r = first; r < first + height; ++r) {
    for (std::size_t c = at; c < cols; ++c) {
      const long from = static_cast<long>(c) - count;
      const bool moved = from >= static_cast<long>(at) && from < static_cast<long>(before[r].size());
      rows[r][c] = moved ? before[r][static_cast<std::size_t>(from)] : "";
    }
  }
  return rows;
}

TEST(ShiftedCells, TheShiftedCellsAreOneMove) {
  struct Case {
    const char* name;
    Rows old_rows, new_rows;
    Lines lines;
  };
  const Rows tables = side_by_side();
  const Rows stacked = one_above_another();
  const Case cases[] = {
      {"inserted in the right-hand table, shifting down", tables, shifted_down(tables, 4, 3, 7, 1),
       {"Block moved: E8:G20 → E9:G21"}},
      {"the inserted cells typed into", tables, shifted_down(tables, 4, 3, 7, 1, "new"),
       {"Block moved: E8:G20 → E9:G21", "Cell E8: <empty> → \"new\"", "Cell F8: <empty> → \"new\"",
        "Cell G8: <empty> → \"new\""}},
      {"deleted, shifting up", tables, shifted_down(tables, 4, 3, 4, -1), {"Block moved: E6:G20 → E5:G19"}},
      {"inserted in the top table, shifting right", stacked, shifted_right(stacked, 0, 10, 1, 1),
       {"Block moved: B1:E10 → C1:F10"}},
      {"deleted, shifting left", stacked, shifted_right(stacked, 0, 10, 1, -1), {"Block moved: C1:E10 → B1:D10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::diff_data_sheets(c.old_rows, c.new_rows).lines, c.lines);
  }
}

}  // namespace
}  // namespace gridlark
