#include "core/src/align/grid_view/line_signatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

// Every line's signature as the grid computes it alone, and its cells as
// counted one by one. Shapes that cross
// the pass's blocks and bands (tall, and wide enough that a block is one
// row), below and above the parallel threshold, with empty rows and
// columns, formulas and every value kind.
TEST(LineSignatures, EqualEachLineHashedAlone) {
  struct Shape {
    std::uint32_t rows, cols;
  };
  for (const Shape shape : {Shape{0, 4}, Shape{4, 0}, Shape{5, 3}, Shape{3000, 100}, Shape{30, 20000}}) {
    SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols);
    Grid grid = Grid::dense(shape.rows, shape.cols);
    for (std::uint32_t row = 0; row < shape.rows; ++row) {
      if (row % 11 == 3) continue;
      for (std::uint32_t col = 0; col < shape.cols; ++col) {
        if (col % 13 == 5 || (row + col) % 5 == 0) continue;
        const std::uint32_t k = row * 7 + col;
        CellValue value = CellValue::of_number(k * 0.1);
        if (k % 9 == 1) value = CellValue::of_text(k % 4);
        if (k % 9 == 2) value = CellValue::of_bool(k % 2 == 0);
        if (k % 9 == 3) value = CellValue::blank();
        const std::optional<StringId> formula = k % 6 == 0 ? std::optional<StringId>(k % 3 + 1) : std::nullopt;
        grid.put_cell(row, col, Cell(value, formula));
      }
    }
    const LineSignatures sigs = dense_line_signatures(grid);
    ASSERT_EQ(sigs.rows.size(), shape.rows);
    ASSERT_EQ(sigs.cols.size(), shape.cols);
    for (std::uint32_t row = 0; row < shape.rows; ++row) ASSERT_EQ(sigs.rows[row], row_signature(grid, row)) << row;
    for (std::uint32_t col = 0; col < shape.cols; ++col) ASSERT_EQ(sigs.cols[col], col_signature(grid, col)) << col;
    std::vector<std::uint32_t> row_counts(shape.rows), col_counts(shape.cols), col_firsts(shape.cols, kNoCellInLine);
    grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell&) {
      ++row_counts[row];
      ++col_counts[col];
      col_firsts[col] = std::min(col_firsts[col], row);
    });
    EXPECT_EQ(sigs.row_counts, row_counts);
    EXPECT_EQ(sigs.col_counts, col_counts);
    EXPECT_EQ(sigs.col_firsts, col_firsts);
  }
}

}  // namespace
}  // namespace gridlark
