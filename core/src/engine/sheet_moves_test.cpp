// Moves in the diff of one sheet pair, from end to end: reordered tables
// are row moves and nothing else, and equal cells that merely appear at
// another place are no move.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/src/engine/grid_diff.h"
#include "core/src/testing/cell_grid_fixture.h"
#include "core/src/testing/emit_harness.h"

namespace gridlark {
namespace {

using Table = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// A header and twelve distinct rows (id, name, amount).
Table table() {
  const char* names[] = {"ann", "bob", "cyd", "dee", "eve", "fay", "gus", "hal", "ivy", "jon", "kim", "lea"};
  Table rows{{"id", "name", "amount"}};
  for (int n = 0; n < 12; ++n) rows.push_back({std::to_string(100 + n), names[n], std::to_string((n * 37) % 101)});
  return rows;
}

Grid to_grid(StringPool& pool, const Table& rows) {
  testing::CellRows cells;
  for (const auto& row : rows) cells.emplace_back(row.begin(), row.end());
  return testing::cell_grid(pool, cells);
}

// The operations under each preset, as op_summary writes them.
std::vector<Lines> diff_under_presets(const Table& old_rows, const Table& new_rows) {
  std::vector<Lines> out;
  for (const DiffConfig& config : {DiffConfig::fastest(), DiffConfig::balanced(), DiffConfig::most_precise()}) {
    StringPool pool;
    testing::EmitHarness h(pool, config);
    const Grid old_grid = to_grid(pool, old_rows), new_grid = to_grid(pool, new_rows);
    EXPECT_TRUE(diff_sheet_grids(h.ctx, old_grid, new_grid));
    out.push_back(h.summary());
  }
  return out;
}

TEST(SheetMoves, ReorderedRowsAreMovesOfTheRowsOutsideTheLongestIncreasingRun) {
  const Table old_rows = table();
  Table sorted = old_rows;
  std::sort(sorted.begin() + 1, sorted.end(), [](const auto& a, const auto& b) { return std::stoi(a[2]) < std::stoi(b[2]); });
  Table shuffled = old_rows;
  std::shuffle(shuffled.begin() + 1, shuffled.end(), std::mt19937(7));
  Table one_down = old_rows;
  std::rotate(one_down.begin() + 3, one_down.begin() + 4, one_down.begin() + 10);
  Table last_to_top = old_rows;
  std::rotate(last_to_top.begin() + 1, last_to_top.end() - 1, last_to_top.end());
  struct Case {
    const char* name;
    const Table& new_rows;
    Lines ops;
  };
  const Case cases[] = {
      {"sorted by amount", sorted,
       {"BlockMovedRows 4+1->3", "BlockMovedRows 5+1->7", "BlockMovedRows 7+1->4", "BlockMovedRows 8+1->8",
        "BlockMovedRows 10+1->5", "BlockMovedRows 11+1->9", "BlockMovedRows 12+1->2"}},
      {"shuffled", shuffled,
       {"BlockMovedRows 1+1->8", "BlockMovedRows 3+1->1", "BlockMovedRows 6+1->6", "BlockMovedRows 7+1->3",
        "BlockMovedRows 8+1->2", "BlockMovedRows 9+1->4", "BlockMovedRows 11+1->11", "BlockMovedRows 12+1->10"}},
      {"one row moved down", one_down, {"BlockMovedRows 3+1->9"}},
      {"the last row moved to the top, the others shifted by one", last_to_top, {"BlockMovedRows 12+1->1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Lines& ops : diff_under_presets(old_rows, c.new_rows)) EXPECT_EQ(ops, c.ops);
  }
}

TEST(SheetMoves, EqualCellsTypedAtAnotherPlaceAreAMoveWhereThatIsShorter) {
  // Two common words replaced in row 3 and typed over row 9: the rectangle
  // moved from B3:C3 to B9:C9 and the two new words where it stood are
  // three operations, against four edits.
  Table old_rows = table();
  old_rows[2][1] = "yes";
  old_rows[2][2] = "no";
  Table new_rows = old_rows;
  new_rows[2][1] = "maybe";
  new_rows[2][2] = "later";
  new_rows[8][1] = "yes";
  new_rows[8][2] = "no";
  for (const Lines& ops : diff_under_presets(old_rows, new_rows)) {
    EXPECT_EQ(ops, (Lines{"BlockMovedRect B3+1x2->B9", "CellEdited B3", "CellEdited C3"}));
  }
}

}  // namespace
}  // namespace gridlark
