/*
 * Checks the comparison from single cells up to whole rows: which cell pairs differ, how formulas
 * compare once rows have moved, when a row counts as replaced, and how stored cells merge by
 * column. The row tests build small grids and their views from texts, then run the sparse walk,
 * the dense walk or the skip check on them. One pool serves both sides of a test, so equal texts
 * can be compared across its grids.
 */
#include "core/src/engine/cell_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using testing::cell_from_text;
using testing::cell_grid;

TEST(CellCompare, DifferenceRule) {
  StringPool pool;
  struct Case {
    const char* name;
    const char* old_text;  // nullptr: no cell
    const char* new_text;
    bool differs;
  };
  // The two near-equal numbers bracket the tolerance: a difference beyond 15 significant digits is
  // ignored, a larger one counts. The formula cases show that a formula added or removed is an
  // edit even where the value stays 3, and that a new value under the same formula is one too.
  const Case cases[] = {
      {"both_absent", nullptr, nullptr, false},
      {"blank_value_against_nothing", "~blank", nullptr, true},
      {"number_against_nothing", nullptr, "1", true},
      {"equal_after_15_digits", "1", "1.0000000000000002", false},
      {"different_numbers", "1", "1.00000000000002", true},
      {"formula_added_same_value", "3", "=A1+2|3", true},
      {"formula_removed_same_value", "=A1+2|3", "3", true},
      {"same_formula_new_value", "=A1+2|3", "=A1+2|4", true},
      {"same_formula_same_value", "=A1+2|3", "=A1+2|3", false},
      {"text_against_number", "x", "1", true},
      {"blank_against_formula_only", "~blank", "=", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Cell> old_cell = c.old_text ? std::optional(cell_from_text(pool, c.old_text)) : std::nullopt;
    const std::optional<Cell> new_cell = c.new_text ? std::optional(cell_from_text(pool, c.new_text)) : std::nullopt;
    // Free cells: a formula's form stands for its text.
    auto placed = [](const std::optional<Cell>& cell) {
      return cell ? PlacedCell{&*cell, cell->formula().value_or(0)} : PlacedCell{};
    };
    EXPECT_EQ(cells_differ(placed(old_cell), placed(new_cell)), c.differs);
    // Run again with the sides swapped, as the rule must not depend on which side is old.
    EXPECT_EQ(cells_differ(placed(new_cell), placed(old_cell)), c.differs);
  }
  // A cell holding neither value nor formula is no cell at all.
  const Cell hollow;
  EXPECT_TRUE(cells_equal({&hollow, 0}, {}));
  EXPECT_TRUE(cells_equal({}, {&hollow, 0}));
}

// Signatures hold formulas by their form, so the rows align whatever they
// point at; the comparison reads the texts, re-addressed for the row
// inserted above when the equality knows of it.
TEST(CellCompare, FormulasCompareByTheirTextsReaddressed) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  const Grid old_grid = cell_grid(pool, {{"1", "2", "=A1*B1|2", "=$A$1*3|5"}});
  const Grid new_grid =
      cell_grid(pool, {{"x"}, {"1", "2", "=A2*B2|2", "=$A$2*3|5"}, {"1", "2", "=A3*B3|2", "=$A$2*3|5"}});
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  EXPECT_EQ(old_view.row_meta[0].signature, new_view.row_meta[1].signature);
  EXPECT_EQ(old_view.row_meta[0].signature, new_view.row_meta[2].signature);
  // Compares old row 0 with the given new row over four columns and returns just the differing
  // columns. The range-for binds to a member of the returned temporary, which keeps the whole
  // `RowDiff` alive through the loop.
  auto diff_with = [&](std::uint32_t new_row, const CellEquality& equality) {
    std::vector<std::uint32_t> cols;
    for (const CellPair& pair : diff_sparse_rows(config, 4, {old_grid, 0, old_view.row_cells[0]},
                                                 {new_grid, new_row, new_view.row_cells[new_row]}, equality)
                                    .cells) {
      cols.push_back(pair.col);
    }
    return cols;
  };
  using Cols = std::vector<std::uint32_t>;
  // Without a map, =A1*B1 differs from =A2*B2 and =$A$1*3 from =$A$2*3, though the signatures
  // matched; the plain numbers in columns 0 and 1 agree.
  EXPECT_EQ(diff_with(1, CellEquality::exact()), (Cols{2, 3}));
  Readdressing row_inserted;
  // Row numbers count from 0: the one old row, 0, is now row 1. References to row 1 in the old
  // formulas are therefore read as row 2, which makes both formulas equal to those of the new row.
  row_inserted.rows = AxisMap::from_pairs(1, std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}});
  const CellEquality after_insert(pool, std::move(row_inserted));
  EXPECT_EQ(diff_with(1, after_insert), Cols{});
  // Row 3 points one row lower than the application would have moved it.
  EXPECT_EQ(diff_with(2, after_insert), Cols{2});
}

// A row of `ncols` numbers; the columns in [from, to) get `other` instead.
std::vector<std::string_view> number_row(std::uint32_t ncols, std::uint32_t from, std::uint32_t to,
                                         std::string_view base, std::string_view other) {
  // The row holds views, so the texts passed in must outlive it; the callers here pass literals.
  // An empty range, as with 0 and 0, leaves every column at `base`, and a `to` past the end is cut
  // at `ncols`.
  std::vector<std::string_view> row(ncols, base);
  for (std::uint32_t col = from; col < to && col < ncols; ++col) row[col] = other;
  return row;
}

TEST(CellCompare, ReplacedRowRule) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  struct Case {
    const char* name;
    std::uint32_t ncols;
    std::uint32_t differing;
    bool replaced;
    std::uint64_t compared;
    std::size_t pairs;
  };
  // The differing columns come first in the row. With 95 of 100, the walk stops at the 90th
  // position, having met 90 differences, and gives no pairs. With 89 it runs through all 100 and
  // keeps 89 pairs. At 63 columns even a row that differs throughout keeps its pairs.
  const Case cases[] = {
      {"wide_row_replaced_at_90th_difference", 100, 95, true, 90, 0},
      {"wide_row_below_threshold", 100, 89, false, 100, 89},
      {"narrow_row_never_replaced", 63, 63, false, 63, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid old_grid = cell_grid(pool, {number_row(c.ncols, 0, 0, "1", "2")});
    const Grid new_grid = cell_grid(pool, {number_row(c.ncols, 0, c.differing, "1", "2")});
    const GridView old_view = build_grid_view(old_grid, config);
    const GridView new_view = build_grid_view(new_grid, config);
    const RowDiff sparse = diff_sparse_rows(config, c.ncols, {old_grid, 0, old_view.row_cells[0]},
                                           {new_grid, 0, new_view.row_cells[0]});
    const RowDiff dense = diff_dense_rows(config, old_grid, new_grid, 0, 0, c.ncols);
    // Both walks must give the same counts because each column holds a cell on both sides; with
    // gaps, `compared` would not match.
    for (const RowDiff* diff : {&sparse, &dense}) {
      EXPECT_EQ(diff->replaced, c.replaced);
      EXPECT_EQ(diff->compared, c.compared);
      EXPECT_EQ(diff->cells.size(), c.pairs);
    }
  }
}

// The same cells in dense storage, whose views read the slots in place.
Grid dense_copy(const Grid& grid) {
  Grid dense = Grid::dense(grid.nrows(), grid.ncols());
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) { dense.put_cell(row, col, cell); });
  return dense;
}

// Each side stored sparse and dense. Row 0 ends in an empty column, so a
// dense row read past its end would pick up row 1.
TEST(CellCompare, SparseRowsMergeByColumnBelowTheCount) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  // An empty text leaves no cell, so row 0 stores columns 0, 2, 4 on the old side and 0, 1, 4 on
  // the new. Row 1 is filled throughout with other texts, so that a read running into it would
  // show up as extra differences.
  const Grid old_sparse = cell_grid(pool, {{"a", "", "c", "", "e", ""}, {"z", "z", "z", "z", "z", "z"}});
  const Grid new_sparse = cell_grid(pool, {{"a", "b", "", "", "x", ""}, {"y", "y", "y", "y", "y", "y"}});
  const Grid old_dense = dense_copy(old_sparse);
  const Grid new_dense = dense_copy(new_sparse);
  DiffConfig keep_all = config;
  keep_all.disable_dense_row_replace = true;
  for (const Grid* old_grid : {&old_sparse, &old_dense}) {
    for (const Grid* new_grid : {&new_sparse, &new_dense}) {
      SCOPED_TRACE(fmt::format("old dense {}, new dense {}", old_grid->is_dense(), new_grid->is_dense()));
      const GridView old_view = build_grid_view(*old_grid, config);
      const GridView new_view = build_grid_view(*new_grid, config);
      const RowCellsAt old_row{*old_grid, 0, old_view.row_cells[0]};
      const RowCellsAt new_row{*new_grid, 0, new_view.row_cells[0]};
      const RowDiff diff = diff_sparse_rows(config, 6, old_row, new_row);
      // Column 0 holds "a" on both sides and drops out. Column 1 exists only in the new row,
      // column 2 only in the old, and column 4 changes from "e" to "x".
      ASSERT_EQ(diff.cells.size(), 3u);
      EXPECT_EQ(diff.cells[0].col, 1u);
      EXPECT_EQ(diff.cells[0].old, nullptr);
      EXPECT_EQ(diff.cells[1].col, 2u);
      EXPECT_EQ(diff.cells[1].new_cell, nullptr);
      EXPECT_EQ(diff.cells[2].col, 4u);
      // Compares addresses, not contents: a pair must point at the cell inside the grid rather
      // than at a copy.
      EXPECT_EQ(diff.cells[2].old, old_grid->get_cell(0, 4));
      EXPECT_EQ(diff.compared, 4u);  // columns 0, 1, 2, 4: only stored cells are visited

      // A count of 4 cuts off column 4, leaving the differences at columns 1 and 2.
      EXPECT_EQ(diff_sparse_rows(config, 4, old_row, new_row).cells.size(), 2u);

      // With the rule switched off every visited position comes back, equal or not.
      EXPECT_EQ(diff_sparse_rows(keep_all, 6, old_row, new_row).cells.size(), 4u);
    }
  }
  const RowDiff dense = diff_dense_rows(keep_all, old_sparse, new_sparse, 0, 0, 5);
  EXPECT_EQ(dense.cells.size(), 5u);  // column 3 is empty on both sides and still reported
  EXPECT_TRUE(diff_dense_rows(config, old_sparse, new_sparse, 0, 0, 0).cells.empty());
}

TEST(CellCompare, EqualSignaturesAtOtherColumnsAreNotUnchanged) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  const Grid old_grid = cell_grid(pool, {{"a", "b", ""}, {"a", "b", ""}});
  const Grid new_grid = cell_grid(pool, {{"", "a", "b"}, {"a", "b", ""}});
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  // A precondition for the check on row 0: were the signatures unequal, the pair would be turned
  // down for that alone and the comparison of columns would go untested.
  ASSERT_EQ(old_view.row_meta[0].signature, new_view.row_meta[0].signature);
  // Both rows hold "a" and "b", but at columns 0 and 1 against 1 and 2, so the pair is rejected on
  // position. Row 1 has the same cells at the same columns and passes.
  EXPECT_FALSE(row_cells_unchanged(old_view, new_view, 0, 0));
  EXPECT_TRUE(row_cells_unchanged(old_view, new_view, 1, 1));
}

}  // namespace
}  // namespace gridlark
