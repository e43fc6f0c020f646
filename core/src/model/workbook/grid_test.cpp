/*
 * Exercises Grid in both kinds of storage: when it switches to dense, how it treats indices
 * outside the shape, how it counts cells, and how it remaps ids and compares grids. Several tests
 * run the same steps on a sparse and a dense grid, because callers should see the same results
 * from either. The helpers num and fill build formula-free cells and lay them out in row-major
 * order.
 */
#include "core/src/model/workbook/grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace gridlark {
namespace {

Cell num(double x) { return Cell(CellValue::of_number(x), std::nullopt); }

// Each cell's value is its row-major index, so a test can tell whether a cell moved. The count
// must not exceed the area, since cells beyond the last row would be ignored.
void fill(Grid& grid, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    grid.insert_cell(static_cast<std::uint32_t>(i / grid.ncols()),
                     static_cast<std::uint32_t>(i % grid.ncols()), num(static_cast<double>(i)));
  }
}

TEST(Grid, DensifiesAtFortyPercentOfAtLeast4096Slots) {
  Grid grid(64, 64);
  fill(grid, 1638);
  EXPECT_FALSE(grid.is_dense());
  // The filled cells end at row 25, column 37, so this is a new cell, and the one that reaches the
  // threshold.
  grid.insert_cell(60, 60, num(-1));
  ASSERT_TRUE(grid.is_dense());
  EXPECT_EQ(grid.cell_count(), 1639u);
  for (std::uint32_t i = 0; i < 1638; ++i) {
    const Cell* cell = grid.get_cell(i / 64, i % 64);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->value()->number, i);
  }
  // Ascending row-major indices show that the visit follows slot order, whatever order the map had
  // before the switch.
  std::vector<std::uint64_t> order;
  grid.for_each_cell([&](std::uint32_t r, std::uint32_t c, const Cell&) {
    order.push_back(std::uint64_t{r} * 64 + c);
  });
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(order.size(), 1639u);
}

TEST(Grid, SmallAreaNeverDensifies) {
  Grid grid(63, 65);
  // The area is 4095, one slot short of the minimum, so even a completely full grid stays sparse.
  fill(grid, 63 * 65);
  EXPECT_FALSE(grid.is_dense());
  EXPECT_EQ(grid.cell_count(), 63u * 65u);
}

TEST(Grid, HugeAreaNeitherWrapsNorDensifies) {
  // 65536 x 65536 wraps to 0 in 32 bits; a cell at the far corner must stay there.
  Grid grid(65536, 65536);
  grid.insert_cell(65535, 65535, num(1));
  grid.insert_cell(1, 0, num(2));
  EXPECT_FALSE(grid.is_dense());
  EXPECT_EQ(grid.get_cell(65535, 65535)->value()->number, 1);
  // In row-major arithmetic column 65536 of row 0 would be index 65536, which is the slot of (1,
  // 0); only the column check keeps the two apart.
  EXPECT_EQ(grid.get_cell(0, 65536), nullptr);
}

TEST(Grid, StoresOutsideTheShapeAreIgnored) {
  for (Grid grid : {Grid(2, 3), Grid::dense(2, 3)}) {
    grid.insert_cell(0, 3, num(1));
    grid.insert_cell(2, 0, num(1));
    EXPECT_EQ(grid.cell_count(), 0u);
    // Without the column check, the store at (0, 3) would land in slot 3 of the dense grid, which
    // is (1, 0).
    EXPECT_EQ(grid.get_cell(1, 0), nullptr);
  }
  // With no columns there are no slots at all, so even (0, 0) has to be refused before it is
  // indexed.
  Grid no_cols = Grid::dense(5, 0);
  EXPECT_EQ(no_cols.get_cell(0, 0), nullptr);
}

TEST(Grid, EmptyCellRemovesAndFilledStaysExact) {
  for (Grid grid : {Grid(4, 4), Grid::dense(4, 4)}) {
    SCOPED_TRACE(grid.is_dense() ? "dense" : "sparse");
    grid.insert_cell(1, 1, Cell(std::nullopt, StringId{3}));
    grid.insert_cell(1, 1, num(5));  // replaces a formula-only cell
    EXPECT_EQ(grid.cell_count(), 1u);
    grid.insert_cell(1, 1, Cell());
    EXPECT_EQ(grid.cell_count(), 0u);
    EXPECT_EQ(grid.get_cell(1, 1), nullptr);
    // Removing from an empty slot must leave the count alone; it is unsigned, and a second
    // decrement would wrap it to a huge number.
    grid.insert_cell(1, 1, Cell());
    EXPECT_EQ(grid.cell_count(), 0u);
  }
}

TEST(Grid, InsertDropsBothSignatureCaches) {
  Grid grid(2, 2);
  grid.set_row_signatures({1, 2});
  grid.insert_cell(0, 0, num(1));
  EXPECT_FALSE(grid.row_signatures().has_value());
  EXPECT_FALSE(grid.col_signatures().has_value());
}

// Every cell of a sheet of many tasks' worth is remapped once: a text, an
// error and a formula take their new ids, a number keeps its value, in
// dense slots and in the sparse map alike.
TEST(Grid, RemapsEveryCellOnce) {
  // These 200000 slots span several remap tasks of 32768 slots each, so the dense pass has real
  // ranges to share out.
  constexpr std::uint32_t kRows = 20000;
  constexpr std::uint32_t kCols = 10;
  constexpr StringId kIds = 5000;
  // No id maps to itself or back: one remapped twice, or left out, shows.
  std::vector<StringId> to(kIds);
  // 7 shares no factor with 5000, so the mapping is a permutation and two ids never merge: 0 goes
  // to 3, and 3 to 24.
  for (StringId id = 0; id < kIds; ++id) to[id] = (id * 7 + 3) % kIds;
  auto cell_at = [](std::uint32_t row, std::uint32_t col) {
    const auto id = static_cast<StringId>((row * kCols + col) % kIds);
    switch (col % 4) {
      case 0: return Cell(CellValue::of_text(id), std::nullopt);
      case 1: return Cell(CellValue::of_error(id), std::nullopt);
      case 2: return Cell(CellValue::of_number(row), StringId{id});
      default: return Cell(CellValue::of_number(row), std::nullopt);
    }
  };
  // Filling every row makes the grid dense; every third row fills 6667 of 20000, about 0.33, and
  // leaves it sparse.
  for (const std::uint32_t every : {1u, 3u}) {
    SCOPED_TRACE(every);
    Grid grid(kRows, kCols);
    for (std::uint32_t row = 0; row < kRows; row += every) {
      for (std::uint32_t col = 0; col < kCols; ++col) grid.insert_cell(row, col, cell_at(row, col));
    }
    ASSERT_EQ(grid.is_dense(), every == 1);
    grid.remap_string_ids(to);
    for (std::uint32_t row = 0; row < kRows; row += every) {
      for (std::uint32_t col = 0; col < kCols; ++col) {
        Cell expected = cell_at(row, col);
        expected.remap_string_ids(to);
        const Cell* cell = grid.get_cell(row, col);
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(*cell, expected) << row << "," << col;
      }
    }
  }
}

TEST(GridStorageEq, ComparesKindAndCells) {
  Grid a(3, 3), b(3, 3);
  a.insert_cell(0, 0, num(1));
  a.insert_cell(2, 1, num(2));
  // The insertion order is reversed on purpose: equality must not depend on how the map was built.
  b.insert_cell(2, 1, num(2));
  b.insert_cell(0, 0, num(1));
  EXPECT_TRUE(grid_storage_eq(a, b));

  Grid d = Grid::dense(3, 3);
  d.insert_cell(0, 0, num(1));
  d.insert_cell(2, 1, num(2));
  EXPECT_FALSE(grid_storage_eq(a, d));

  Grid e = Grid::dense(3, 3);
  // This differs from 1 only in the sixteenth significant digit and must still count as equal, so
  // the comparison is Cell's own and not one of bits.
  e.insert_cell(0, 0, num(1.000000000000001));
  e.insert_cell(2, 1, num(2));
  EXPECT_TRUE(grid_storage_eq(d, e));
  e.insert_cell(1, 1, num(3));
  EXPECT_FALSE(grid_storage_eq(d, e));
}

}  // namespace
}  // namespace gridlark
