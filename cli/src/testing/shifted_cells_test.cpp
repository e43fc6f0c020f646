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

// Two tables side by side as a spreadsheet application writes them: A:C
// items with a status, E:G an amount, a label and the amount doubled
// (=E1*2 in G1), the total of G in G21 and, in the left table, B22 reading
// E15. With `by` cells inserted (or, negative, deleted) at row `at` of
// E:G, the sheet after the shift, every reference to a shifted cell
// rewritten as the application rewrites it.
Rows amounts(std::size_t at = 1, int by = 0) {
  Rows out(22, std::vector<std::string>(7));
  const auto s = [](long v) { return std::to_string(v); };
  long total = 0;
  for (long r = 1; r <= 20 + by; ++r) {
    auto& row = out[static_cast<std::size_t>(r - 1)];
    const long old = r < static_cast<long>(at) ? r : r - by;
    if (r < static_cast<long>(at) + std::max(by, 0) && r >= static_cast<long>(at)) continue;  // inserted
    total += old * 20;
    row[4] = s(old * 10);
    row[5] = "v" + s(old);
    row[6] = "=E" + s(r) + "*2|" + s(old * 20);
  }
  for (long r = 1; r <= 20; ++r) {
    auto& row = out[static_cast<std::size_t>(r - 1)];
    row[0] = "item" + s(r);
    row[1] = s(r * 3);
    row[2] = "ok";
  }
  if (by > 0) out.resize(out.size() + static_cast<std::size_t>(by), std::vector<std::string>(7));
  out[static_cast<std::size_t>(20 + by)][6] = "=SUM(G1:G" + s(20 + by) + ")|" + s(total);
  out[21][0] = "ref";
  const long read = 15 >= static_cast<long>(at) ? 15 + by : 15;
  out[21][1] = "=E" + s(read) + "+1|151";
  return out;
}

TEST(ShiftedCells, TheShiftedCellsAreOneMove) {
  struct Case {
    const char* name;
    Rows old_rows, new_rows;
    Lines lines;
  };
  const Rows tables = side_by_side();
  const Rows stacked = one_above_another();
  const Rows base = amounts();
  Rows typed = amounts(8, 1);
  typed[7][4] = "999", typed[7][5] = "new", typed[7][6] = "=E8*2|1998";
  Rows edited = typed;
  edited[12][6] = "=E13*3|360";
  // E1:E10 inserted shifting right: F:H of rows 1-10 hold what E:G held,
  // and the total of G, which the shift left alone, sums labels there.
  Rows right = base;
  for (std::size_t r = 0; r < 10; ++r) {
    right[r].resize(8);
    right[r][7] = "=F" + std::to_string(r + 1) + "*2|" + std::to_string((r + 1) * 20);
    right[r][6] = right[r][5], right[r][5] = right[r][4], right[r][4] = "";
  }
  right[20][6] = "=SUM(G1:G20)|3100";
  // E3:E6 deleted shifting left: the doubled amounts read the deleted cells.
  Rows left = base;
  for (std::size_t r = 2; r < 6; ++r) left[r][4] = left[r][5], left[r][5] = "=#REF!*2|#VALUE!", left[r][6] = "";
  left[20][6] = "=SUM(G1:G20)|3840";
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
      // Formulas that read shifted cells, and shifted formulas: those the
      // application only re-addressed are no edits, one the user changed is
      // one edit, and a formula whose value the shift changed is one too.
      {"inserted and typed into, shifting down", base, typed,
       {"Block moved: E8:G21 → E9:G22", "Cell E8: <empty> → 999", "Cell F8: <empty> → \"new\"",
        "Cell G8: <empty> → 1998"}},
      {"a shifted formula edited as well", base, edited,
       {"Block moved: E8:G21 → E9:G22", "Cell G13: 240 → 360", "Cell E8: <empty> → 999",
        "Cell F8: <empty> → \"new\"", "Cell G8: <empty> → 1998"}},
      {"deleted, shifting up: the total sums one amount less", base, amounts(5, -1),
       {"Block moved: E6:G21 → E5:G20", "Cell G20: 4200 → 4100"}},
      {"inserted shifting right beside a total", base, right, {"Block moved: E1:G10 → F1:H10", "Cell G21: 4200 → 3100"}},
      {"deleted shifting left, read by formulas", base, left,
       {"Block moved: F3:G6 → E3:F6", "Cell F3: 60 → #VALUE!", "Cell F4: 80 → #VALUE!", "Cell F5: 100 → #VALUE!",
        "Cell F6: 120 → #VALUE!", "Cell G21: 4200 → 3840"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::diff_data_sheets(c.old_rows, c.new_rows).lines, c.lines);
  }
}

}  // namespace
}  // namespace gridlark
