// Moved rows and moved cells through `gridlark diff`, as a user makes them:
// a table sorted or shuffled reports its rows as moves and no edit, and
// equal cells that merely appear at another place are no move.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// The operation lines of the text report, in report order, under every preset.
std::vector<Lines> report_lines(const Rows& old_rows, const Rows& new_rows) {
  const auto sheet = [](const Rows& rows) { return testing::XlsxWriter().sheet("Data", testing::cells_of(rows)).build(); };
  std::vector<Lines> per_preset;
  for (const char* preset : {"fastest", "balanced", "most-precise"}) {
    per_preset.push_back(testing::diff_report_lines(sheet(old_rows), sheet(new_rows), {"--preset", preset}).lines);
  }
  return per_preset;
}

// A header and twelve people with distinct rows.
Rows people() {
  const char* names[] = {"Ada", "Alan", "Barbara", "Claude", "Donald", "Edsger",
                         "Frances", "Grace", "Ivan", "John", "Ken", "Leslie"};
  Rows rows{{"Name", "Team", "Score"}};
  for (int n = 0; n < 12; ++n) {
    rows.push_back({names[n], n % 3 == 0 ? "Eng" : n % 3 == 1 ? "Ops" : "Sales", std::to_string((n * 37) % 101)});
  }
  return rows;
}

// Rows 2.. of `rows` in the order `order` (indices into the people).
Rows reordered(const Rows& rows, const std::vector<int>& order) {
  Rows out{rows.front()};
  for (int n : order) out.push_back(rows[n + 1]);
  return out;
}

TEST(MovedRows, ReorderedTablesAreRowMovesWithoutEdits) {
  const Rows table = people();
  std::vector<int> by_score(12);
  for (int n = 0; n < 12; ++n) by_score[n] = n;
  std::sort(by_score.begin(), by_score.end(), [&](int a, int b) { return std::stoi(table[a + 1][2]) < std::stoi(table[b + 1][2]); });
  std::vector<int> shuffled = by_score;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  struct Case {
    const char* name;
    std::vector<int> order;
  };
  const Case cases[] = {{"sorted by a column", by_score}, {"shuffled", shuffled}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Lines& lines : report_lines(table, reordered(table, c.order))) {
      ASSERT_FALSE(lines.empty());
      for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("Block moved: rows ")) << line;
    }
  }
}

TEST(MovedRows, OneMovedRowOrBlockIsOneMove) {
  const Rows table = people();
  struct Case {
    const char* name;
    std::vector<int> order;
    Lines lines;
  };
  const Case cases[] = {
      {"one row moved down", {0, 1, 3, 4, 5, 6, 7, 8, 2, 9, 10, 11}, {"Block moved: rows 4-4 → rows 10-10"}},
      {"the last row moved to the top: the others shifted by one stay", {11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {"Block moved: rows 13-13 → rows 2-2"}},
      {"three rows moved up", {0, 7, 8, 9, 1, 2, 3, 4, 5, 6, 10, 11}, {"Block moved: rows 9-11 → rows 3-5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Lines& lines : report_lines(table, reordered(table, c.order))) EXPECT_EQ(lines, c.lines);
  }
}

TEST(MovedRows, CellsTypedOverOthersReadAsTheirMoveWhereThatIsShorter) {
  // Two words in row 3 replaced, and the same two words typed over other
  // cells in row 9: one moved block and the two new words where it stood
  // say it in three operations, against four edits.
  Rows old_rows = people();
  old_rows[2][1] = "yes";
  old_rows[2][2] = "no";
  Rows new_rows = old_rows;
  new_rows[2][1] = "maybe";
  new_rows[2][2] = "later";
  new_rows[8][1] = "yes";
  new_rows[8][2] = "no";
  for (const Lines& lines : report_lines(old_rows, new_rows)) {
    EXPECT_EQ(lines, (Lines{"Block moved: B3:C3 → B9:C9", "Cell B3: <empty> → \"maybe\"",
                            "Cell C3: <empty> → \"later\""}));
  }
}

}  // namespace
}  // namespace gridlark
