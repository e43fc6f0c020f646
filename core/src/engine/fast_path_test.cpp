/*
 * Checks classify_same_shape_change on a table of grid pairs: the old side is filled from one
 * function, the new side from a variation of it, and both the code and the listed rows must match.
 * Where the classification kept row signatures, they are handed to build_grid_view, which must
 * give the same metadata as a view built without them. Smaller tests cover a pair of unequal
 * height, the widening of a row list and the signatures of a whole grid.
 */
#include "core/src/engine/fast_path.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/engine/row_signature_list.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

using Content = std::function<double(std::uint32_t row, std::uint32_t col)>;

// A rows x 10 grid. Dense: every cell filled by `content`; sparse: only
// column 0, which keeps the storage a map.
Grid make_grid(std::uint32_t rows, bool dense, const Content& content) {
  constexpr std::uint32_t kCols = 10;
  Grid grid = dense ? Grid::dense(rows, kCols) : Grid(rows, kCols);
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t col = 0; col < (dense ? kCols : 1); ++col) {
      grid.put_cell(row, col, Cell(CellValue::of_number(content(row, col)), std::nullopt));
    }
  }
  return grid;
}

// Within ten columns no two cells share a value, so a row's content tells which row it is: row 17,
// column 4 holds 1704. Values are whole and not negative, so adding 0.5 or writing a negative
// number gives content the old grid holds nowhere.
double base(std::uint32_t row, std::uint32_t col) { return row * 100.0 + col; }

TEST(SameShapeFastPath, Classification) {
  struct Case {
    const char* name;
    std::uint32_t rows;
    bool dense;
    Content new_content;
    SameShapeCode code;
    std::vector<std::uint32_t> changed;
  };
  // The 40 changed rows are 3, 253 and so on up to 9753. Swapping rows 5 and 9 changes just two
  // rows, but both contents still exist on each side, and no shortcut is expected.
  const Case cases[] = {
      {"below_min_rows_all_different", 4999, true, [](auto r, auto c) { return base(r, c) + 0.5; },
       SameShapeCode::NoShortcut, {}},
      {"dense_one_edit_in_row_17", 6000, true, [](auto r, auto c) { return r == 17 && c == 4 ? -1.0 : base(r, c); },
       SameShapeCode::FewRowsChanged, {17}},
      {"dense_rows_5_and_9_swapped",
       6000, true, [](auto r, auto c) { return base(r == 5 ? 9 : r == 9 ? 5 : r, c); },
       SameShapeCode::NoShortcut, {}},
      {"sparse_entirely_different", 6000, false, [](auto r, auto c) { return base(r, c) + 0.5; },
       SameShapeCode::Unrelated, {}},
      {"dense_40_changed_of_10000", 10000, true, [](auto r, auto c) { return r % 250 == 3 ? -base(r, c) - 1 : base(r, c); },
       SameShapeCode::NoShortcut, {}},
      {"sparse_two_rows_edited", 6000, false, [](auto r, auto c) { return r == 0 || r == 5999 ? -1.0 - r : base(r, c); },
       SameShapeCode::FewRowsChanged, {0, 5999}},
      // A row inserted at the top and the last one deleted: every row index
      // differs, but the contents are shared, so it is not "unrelated".
      {"dense_one_row_shift", 10000, true, [](auto r, auto c) { return r == 0 ? -1.0 - c : base(r - 1, c); },
       SameShapeCode::NoShortcut, {}},
      {"sparse_one_row_shift", 10000, false, [](auto r, auto c) { return r == 0 ? -1.0 : base(r - 1, c); },
       SameShapeCode::NoShortcut, {}},
  };
  const DiffConfig config = DiffConfig::balanced();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid old_grid = make_grid(c.rows, c.dense, base);
    const Grid new_grid = make_grid(c.rows, c.dense, c.new_content);
    ASSERT_EQ(old_grid.is_dense(), c.dense);
    const SameShapeChange change = classify_same_shape_change(old_grid, new_grid, config);
    EXPECT_EQ(change.code, c.code);
    EXPECT_EQ(change.changed_rows, c.changed);
    // Past the signature stage the views reuse the rows' signatures (and a
    // dense side's columns and counts): they must give the view a grid
    // builds for itself.
    const bool hashed = c.code == SameShapeCode::NoShortcut && c.rows >= config.fast_path_min_rows;
    // NoShortcut alone does not mean signatures were kept: a pair with fewer rows than
    // fast_path_min_rows gets that code without them.
    ASSERT_EQ(change.old_lines.rows.empty(), !hashed);
    ASSERT_EQ(change.new_lines.rows.empty(), !hashed);
    if (!hashed) continue;
    const std::pair<const Grid*, const LineSignatures*> sides[] = {{&old_grid, &change.old_lines},
                                                                   {&new_grid, &change.new_lines}};
    for (const auto& [grid, lines] : sides) {
      const GridView own = build_grid_view(*grid, config);
      const GridView reused = build_grid_view(*grid, config, *lines);
      ASSERT_EQ(lines->rows.size(), grid->nrows());
      ASSERT_EQ(lines->col_counts.empty(), !c.dense);
      EXPECT_EQ(reused.row_meta, own.row_meta);
      EXPECT_EQ(reused.col_meta, own.col_meta);
    }
  }
}

TEST(SameShapeFastPath, ReshapedPairIsNoShortcut) {
  // The first 6000 rows are equal, so the extra row alone must rule the shortcut out.
  const Grid old_grid = make_grid(6000, true, base);
  const Grid new_grid = make_grid(6001, true, base);
  EXPECT_EQ(classify_same_shape_change(old_grid, new_grid, DiffConfig::balanced()).code, SameShapeCode::NoShortcut);
}

TEST(WidenRowsByContext, ClipsAtBothEndsAndMerges) {
  // Row 0 reaches down to 3 and row 9999 back to 9996, without leaving the grid.
  std::vector<std::uint32_t> expected = {0, 1, 2, 3, 9996, 9997, 9998, 9999};
  EXPECT_EQ(widen_rows_by_context(std::vector<std::uint32_t>{0, 9999}, 3, 10000), expected);
  expected = {14, 15, 16, 17, 18, 19, 20, 21};
  // Row 18 covers 15 to 21 and row 17 covers 14 to 20; the descending input still gives one
  // ascending run without repeats.
  EXPECT_EQ(widen_rows_by_context(std::vector<std::uint32_t>{18, 17}, 3, 10000), expected);
  // A context of 0 gives the list back as it came, not even sorted.
  expected = {7, 3};
  EXPECT_EQ(widen_rows_by_context(expected, 0, 10000), expected);
}

// Sparse cells come out of the map in no positional order; the signature must
// still follow column order, as the per-row signature does.
TEST(AllRowSignatures, MatchesRowSignatureForSparseAndDense) {
  Grid sparse(50, 300);
  // Row 0 is written at columns 0, 250, 200, 150, 100 and 50, in that order. Both patterns repeat
  // after 300 steps, so the last 100 writes land on places already filled.
  for (std::uint32_t k = 0; k < 400; ++k) {
    sparse.put_cell((k * 7) % 50, (k * 131) % 300, Cell(CellValue::of_number(k), std::nullopt));
  }
  const Grid dense = make_grid(20, true, base);
  for (const Grid* grid : std::vector<const Grid*>{&sparse, &dense}) {
    const std::vector<u128> sigs = all_row_signatures(*grid);
    ASSERT_EQ(sigs.size(), grid->nrows());
    for (std::uint32_t row = 0; row < grid->nrows(); ++row) EXPECT_EQ(sigs[row], row_signature(*grid, row));
  }
}

}  // namespace
}  // namespace gridlark
