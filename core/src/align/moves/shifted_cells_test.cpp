#include "core/src/align/moves/shifted_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using Texts = std::vector<std::vector<std::string>>;

// Two tables side by side: A..B and D..E, `rows` rows of distinct texts,
// column C empty between them.
Texts side_by_side(std::size_t rows) {
  Texts out(rows, std::vector<std::string>(5));
  for (std::size_t r = 0; r < rows; ++r) {
    out[r][0] = "a" + std::to_string(r);
    out[r][1] = "b" + std::to_string(r);
    out[r][3] = "d" + std::to_string(r);
    out[r][4] = "e" + std::to_string(r);
  }
  return out;
}

Texts transposed(const Texts& t) {
  std::size_t width = 0;
  for (const auto& row : t) width = std::max(width, row.size());
  Texts out(width, std::vector<std::string>(t.size()));
  for (std::size_t r = 0; r < t.size(); ++r) {
    for (std::size_t c = 0; c < t[r].size(); ++c) out[c][r] = t[r][c];
  }
  return out;
}

// Columns D..E from row `at`: `count` cells inserted (typed as `typed`,
// or left blank when empty) or, with `count` negative, deleted.
Texts shifted(Texts t, std::size_t at, int count, const std::string& typed = "") {
  const std::size_t rows = t.size();
  if (count > 0) t.resize(rows + static_cast<std::size_t>(count), std::vector<std::string>(5));
  std::vector<std::vector<std::string>> band(rows);
  for (std::size_t r = 0; r < rows; ++r) band[r] = {t[r][3], t[r][4]};
  for (std::size_t r = at; r < t.size(); ++r) {
    const long from = static_cast<long>(r) - count;
    const bool inside = from >= static_cast<long>(at) && from < static_cast<long>(rows);
    for (int j = 0; j < 2; ++j) {
      t[r][3 + j] = inside ? band[static_cast<std::size_t>(from)][j] : "";
      if (count > 0 && r < at + static_cast<std::size_t>(count)) t[r][3 + j] = typed;
    }
  }
  return t;
}

Grid grid_of(StringPool& pool, const Texts& texts) {
  testing::CellRows rows;
  for (const auto& row : texts) rows.emplace_back(row.begin(), row.end());
  return testing::cell_grid(pool, rows);
}

RectBlockMove rect(std::uint32_t src_row, std::uint32_t rows, std::uint32_t src_col, std::uint32_t cols,
                   std::uint32_t dst_row, std::uint32_t dst_col) {
  return RectBlockMove{std::nullopt, src_row, rows, src_col, cols, dst_row, dst_col};
}

TEST(ShiftedCells, ReadsTheShiftedCellsAsOneMove) {
  struct Case {
    const char* name;
    Texts old_texts, new_texts;
    std::optional<RectBlockMove> move;
    std::int32_t by = 0;
  };
  const Texts tables = side_by_side(10);
  Texts repeated = side_by_side(10);
  for (auto& row : repeated) row[3] = row[4] = "same";  // every line of the band alike
  Texts whole_width = side_by_side(10);  // D:E alone
  for (auto& row : whole_width) row[0] = row[1] = "";
  Texts two_bands = shifted(tables, 4, 1);
  two_bands[0][0] = "edited";
  // Keys, numbers, and their doubles =B*2; B5 deleted shifting up. The
  // doubles stay where they are and read the numbers at their new places
  // (the value of each is the same), but the one that read B5 now reads
  // #REF!: only the numbers shifted.
  Texts doubled, doubled_after;
  for (int r = 0; r < 8; ++r) {
    doubled.push_back({"k" + std::to_string(r), std::to_string(r + 1), fmt::format("=B{}*2|{}", r + 1, 2 * (r + 1))});
    const std::string number = r < 4 ? std::to_string(r + 1) : r < 7 ? std::to_string(r + 2) : "";
    const std::string twice = r < 4   ? doubled.back()[2]
                              : r == 4 ? "=#REF!*2|#REF!"
                                       : fmt::format("=B{}*2|{}", r, 2 * (r + 1));
    doubled_after.push_back({"k" + std::to_string(r), number, twice});
  }
  const Case cases[] = {
      // Rows 5-10 of D:E move down by one over a range of 6 rows: source and
      // destination overlap, and the sheet grows by the row.
      {"insert one cell row, shift down", tables, shifted(tables, 4, 1), rect(4, 6, 3, 2, 5, 3), 1},
      {"insert two, typed into", tables, shifted(tables, 4, 2, "new"), rect(4, 6, 3, 2, 6, 3), 2},
      {"delete two, shift up", tables, shifted(tables, 4, -2), rect(6, 4, 3, 2, 4, 3), -2},
      {"insert at the band's last row", tables, shifted(tables, 9, 1), rect(9, 1, 3, 2, 10, 3), 1},
      {"the same across rows: insert shifting right", transposed(tables), transposed(shifted(tables, 4, 1)),
       rect(3, 2, 4, 6, 3, 5), 1},
      {"delete shifting left", transposed(tables), transposed(shifted(tables, 2, -1)), rect(3, 2, 3, 7, 3, 2), -1},
      {"delete up beside formulas that read the cells and stay", doubled, doubled_after, rect(5, 3, 1, 1, 4, 1), -1},
      {"nothing changed", tables, tables, std::nullopt},
      {"another cell changed beside the band", tables, two_bands, std::nullopt},
      // Lines inserted across the whole sheet are inserted lines, not a shift.
      {"whole width", whole_width, shifted(whole_width, 4, 1), std::nullopt},
      // An all-alike band shifted reads the same at every offset: the blank
      // inserted cell is the only change, at its own place.
      {"a band of equal cells", repeated, shifted(repeated, 4, 1, "same"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    const auto shift = detect_shifted_cells(grid_of(pool, c.old_texts), grid_of(pool, c.new_texts), pool);
    ASSERT_EQ(shift.has_value(), c.move.has_value());
    if (!shift) continue;
    EXPECT_EQ(shift->move, *c.move);
    EXPECT_EQ(shift->by, c.by);
  }
}

}  // namespace
}  // namespace gridlark
