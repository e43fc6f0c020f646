/*
 * Checks that a column's sketch still recognises the column after rows were deleted, and does not
 * take it for another column of the same table. A generated table is copied without a few middle
 * rows, both are sketched, and every old column is compared with every new one. The row counts are
 * chosen so that the unique id column is kept whole, sampled on both sides, or sampled at
 * different strides. Empty columns are tested apart.
 */
#include "core/src/align/column_alignment/column_sketch.h"

#include <string>

#include <gtest/gtest.h>

#include "core/src/diff/diff_config.h"

namespace gridlark {
namespace {

// Columns of `nrows` rows: a category of 10 texts, a region of 5 texts, a
// price of 6 numbers and a unique id, each drawn from `seed`.
Grid table(StringPool& pool, std::uint32_t nrows, std::uint64_t seed) {
  Grid grid(nrows, 4);
  std::uint64_t state = seed;
  // The multiplication wraps modulo 2^64, and the shift keeps the upper 31 bits, as the low bits
  // of such a generator repeat after short cycles. The same seed gives the same table on every
  // run.
  auto next = [&] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  for (std::uint32_t row = 0; row < nrows; ++row) {
    grid.insert_cell(row, 0, Cell(CellValue::of_text(pool.intern("cat" + std::to_string(next() % 10))), std::nullopt));
    grid.insert_cell(row, 1, Cell(CellValue::of_text(pool.intern("reg" + std::to_string(next() % 5))), std::nullopt));
    grid.insert_cell(row, 2, Cell(CellValue::of_number(static_cast<double>(10 * (1 + next() % 6))), std::nullopt));
    // The id keeps its value when rows above it are deleted, since the copy moves whole cells. Ids
    // start at 1000000 and prices end at 60, so the two number columns share no content.
    grid.insert_cell(row, 3, Cell(CellValue::of_number(1e6 + row), std::nullopt));
  }
  return grid;
}

// `grid` without its rows [from, from + count).
Grid without_rows(const Grid& grid, std::uint32_t from, std::uint32_t count) {
  Grid out(grid.nrows() - count, grid.ncols());
  for (std::uint32_t row = 0; row < grid.nrows(); ++row) {
    if (row >= from && row < from + count) continue;
    // With from 500 and count 3, row 499 stays and row 503 becomes row 500.
    const std::uint32_t to = row < from ? row : row - count;
    for (std::uint32_t col = 0; col < grid.ncols(); ++col) {
      if (const Cell* cell = grid.get_cell(row, col)) out.insert_cell(to, col, *cell);
    }
  }
  return out;
}

TEST(ColumnSketch, ColumnsOfFewOrManyValuesAreLikeOnlyThemselves) {
  const DiffConfig config = DiffConfig::balanced();
  struct Case {
    const char* name;
    std::uint32_t nrows, deleted;
  };
  // The id column of 8200 rows gets stride 2, and its copy of 8190 rows stride 1. At 100000 rows
  // both sides get stride 16.
  const Case cases[] = {
      {"a small table", 1000, 3},
      {"a long table", 100000, 3},
      // One side samples one cell in two, the other keeps every cell.
      {"the sides' samples of different sizes", 8200, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    const Grid old_grid = table(pool, c.nrows, 7);
    const Grid new_grid = without_rows(old_grid, c.nrows / 2, c.deleted);
    const std::vector<ColumnSketch> old_sketches = column_sketches(build_grid_view(old_grid, config));
    const std::vector<ColumnSketch> new_sketches = column_sketches(build_grid_view(new_grid, config));
    for (std::size_t o = 0; o < old_sketches.size(); ++o) {
      for (std::size_t n = 0; n < new_sketches.size(); ++n) {
        SCOPED_TRACE(::testing::Message() << "old column " << o << ", new column " << n);
        const double s = similarity(old_sketches[o], new_sketches[n]);
        if (o == n) {
          EXPECT_GE(s, 0.9);
        } else {
          // The content pairing in joint_alignment.cpp accepts a pair from 0.5 up, so unlike
          // columns have to stay below that.
          EXPECT_LT(s, 0.5);
        }
      }
    }
  }
}

TEST(ColumnSketch, EmptyColumnsAreAlikeAndUnlikeFilledOnes) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  Grid grid(2, 2);
  grid.insert_cell(0, 0, Cell(CellValue::of_number(1), std::nullopt));
  const std::vector<ColumnSketch> sketches = column_sketches(build_grid_view(grid, config));
  // The ratio would be zero over zero here; the answer comes from the early return for empty
  // sketches.
  EXPECT_EQ(similarity(sketches[1], sketches[1]), 1.0);
  EXPECT_EQ(similarity(sketches[0], sketches[1]), 0.0);
  EXPECT_EQ(similarity(sketches[0], sketches[0]), 1.0);
}

}  // namespace
}  // namespace gridlark
