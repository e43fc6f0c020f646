// Columns that changed places on a sheet too tall for the move stage: read
// from the columns' signatures as the moves they are, and a moved formula
// that no longer points where it did as its edit beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/testing/replay_run.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using namespace testing;

constexpr int kRows = 6000;  // past the move stage and the fast path's threshold
constexpr int kCols = 8;

std::string col_name(int col) { return std::string(1, static_cast<char>('A' + col)); }

// A table of distinct numbers; column `formula_col` (when not -1) holds
// =A{r}*2 instead, but for row `retarget` (when not 0), which reads the row
// below, its value as it was. `order[c]` is the column of the table written
// at c.
std::string table(const std::vector<int>& order, int formula_col = -1, int retarget = 0) {
  std::vector<TestCell> cells;
  for (int r = 1; r <= kRows; ++r) {
    for (int at = 0; at < kCols; ++at) {
      const int c = order[static_cast<std::size_t>(at)];
      const std::string ref = col_name(at) + std::to_string(r);
      if (c == formula_col) {
        // Where column A went, the reference follows it.
        const int a_at = static_cast<int>(std::find(order.begin(), order.end(), 0) - order.begin());
        const int read = r == retarget ? r + 1 : r;
        cells.push_back(formula(ref, fmt::format("{}{}*2", col_name(a_at), read), fmt::format("{}", 2 * r)));
      } else {
        cells.push_back(num(ref, r * 100.0 + c * 7.0 + 0.5));
      }
    }
  }
  return XlsxWriter().sheet("Data", cells).build();
}

TEST(TallColumnMoves, ColumnsThatChangedPlacesAreTheirMovesAlone) {
  struct Case {
    const char* name;
    std::vector<int> order;
    int formula_col;
    std::vector<std::string> ops;  // sorted
    int retarget = 0;
  };
  const std::vector<int> in_order{0, 1, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {"reversed",
       {7, 6, 5, 4, 3, 2, 1, 0},
       -1,
       {"BlockMovedColumns 1+1->6", "BlockMovedColumns 2+1->5", "BlockMovedColumns 3+1->4",
        "BlockMovedColumns 4+1->3", "BlockMovedColumns 5+1->2", "BlockMovedColumns 6+1->1",
        "BlockMovedColumns 7+1->0"}},
      {"one_block_to_the_end", {0, 3, 4, 5, 6, 7, 1, 2}, -1, {"BlockMovedColumns 1+2->6"}},
      // The formula column moves and its references follow column A.
      {"formula_column_moved", {0, 2, 3, 4, 5, 6, 7, 1}, 1, {"BlockMovedColumns 1+1->7"}},
      // One of its formulas now reads the row below: the same form and
      // value, so the columns' signatures still match; the one edit.
      {"formula_column_moved_one_retargeted", {0, 2, 3, 4, 5, 6, 7, 1}, 1,
       {"BlockMovedColumns 1+1->7", "CellEdited H3000"}, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplayRun run = diff_and_replay(table(in_order, c.formula_col),
                                          table(c.order, c.formula_col, c.retarget), DiffConfig::balanced());
    ASSERT_TRUE(run.open_error.empty()) << run.open_error;
    EXPECT_TRUE(run.replay.ok()) << run.replay.describe();
    EXPECT_EQ(run.ops, c.ops);
    EXPECT_TRUE(run.warnings.empty());
  }
}

// Columns reversed with one cell edited leave that column without a
// partner: no reading of moves alone, and the edit is reported.
TEST(TallColumnMoves, ColumnsThatChangedMoreThanTheirPlacesKeepTheirEdits) {
  struct Case {
    const char* name;
    std::string old_xlsx, new_xlsx;
  };
  const std::vector<int> in_order{0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<TestCell> reversed_edited;  // as table() writes the columns reversed, C3000 edited
  for (int r = 1; r <= kRows; ++r) {
    for (int at = 0; at < kCols; ++at) {
      const double v = r == 3000 && at == 2 ? -1.0 : r * 100.0 + (kCols - 1 - at) * 7.0 + 0.5;
      reversed_edited.push_back(num(col_name(at) + std::to_string(r), v));
    }
  }
  const auto book = [](const std::vector<TestCell>& cells) { return XlsxWriter().sheet("Data", cells).build(); };
  const Case cases[] = {
      {"columns reversed, one cell edited", table(in_order), book(reversed_edited)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplayRun run = diff_and_replay(c.old_xlsx, c.new_xlsx, DiffConfig::balanced());
    ASSERT_TRUE(run.open_error.empty()) << run.open_error;
    EXPECT_TRUE(run.replay.ok()) << run.replay.describe();
    // Whatever reads the columns, the changed cells are edits.
    EXPECT_TRUE(std::any_of(run.ops.begin(), run.ops.end(),
                            [](const std::string& op) { return op.starts_with("CellEdited"); }));
  }
}

}  // namespace
}  // namespace gridlark
