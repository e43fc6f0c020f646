// The row, column and rectangle move detectors on sheets of the full height
// a sheet can hold (1048576 rows x 10 numbers, every row distinct), views
// built once outside the timing. Each detector gets the one change it looks
// for, and each run checks that it found exactly that move:
//   0  rows: a block of 50 rows moved from a quarter of the way down to three
//      quarters;
//   1  columns: columns B:C moved to after H;
//   2  rectangles: a block of 50 rows x 3 columns moved down and right over
//      other cells, its old place refilled with new numbers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "core/src/align/moves/column_block_move.h"
#include "core/src/align/moves/rect_block_move.h"
#include "core/src/align/moves/row_block_move.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kCols = 10;
constexpr std::uint32_t kBlock = 50;

double number(std::uint32_t row, std::uint32_t col) { return row * 16.0 + col; }

// New cell (r, c) is old cell (rows[r], cols[c]); when a != b the block at
// rows a.., columns B:D moves to rows b.., columns G:I.
Grid arranged(std::uint32_t n, const std::vector<std::uint32_t>& rows, const std::vector<std::uint32_t>& cols,
              std::uint32_t a = 0, std::uint32_t b = 0) {
  Grid grid = Grid::dense(n, kCols);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < kCols; ++c) {
      double x = number(rows[r], cols[c]);
      if (a != b && r >= a && r < a + kBlock && c >= 1 && c < 4) x = -x;
      if (a != b && r >= b && r < b + kBlock && c >= 6 && c < 9) x = number(a + (r - b), c - 5);
      grid.put_cell(r, c, Cell(CellValue::of_number(x), std::nullopt));
    }
  }
  return grid;
}

void BM_MoveDetectorAtFullHeight(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  constexpr std::uint32_t n = 1048576;
  std::vector<std::uint32_t> rows(n), cols(kCols);
  std::iota(rows.begin(), rows.end(), 0u);
  std::iota(cols.begin(), cols.end(), 0u);
  const Grid old_grid = arranged(n, rows, cols);
  if (variant == 0) {
    rows.erase(rows.begin() + n / 4, rows.begin() + n / 4 + kBlock);
    std::vector<std::uint32_t> block(kBlock);
    std::iota(block.begin(), block.end(), n / 4);
    rows.insert(rows.begin() + 3 * (n / 4), block.begin(), block.end());
  } else if (variant == 1) {
    cols = {0, 3, 4, 5, 6, 7, 1, 2, 8, 9};
  }
  const Grid new_grid = variant == 2 ? arranged(n, rows, cols, n / 4, 3 * (n / 4)) : arranged(n, rows, cols);
  const DiffConfig config = DiffConfig::balanced();
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  bool found = false;
  for (auto _ : state) {
    if (variant == 0) {
      const auto move = detect_row_block_move(old_view, new_view, config);
      found = move == RowBlockMove{n / 4, 3 * (n / 4), kBlock};
    } else if (variant == 1) {
      const auto move = detect_column_block_move(old_view, new_view, config);
      // Either reading of the one change: B:C moved right, or D:H left.
      found = move == ColumnBlockMove{1, 6, 2} || move == ColumnBlockMove{3, 1, 5};
    } else {
      const auto move = detect_rect_block_move(old_view, new_view, config);
      found = move == RectBlockMove{std::nullopt, n / 4, kBlock, 1, 3, 3 * (n / 4), 6};
    }
  }
  if (!found) {
    std::fprintf(stderr, "variant %d: not the planted move\n", variant);
    std::abort();
  }
}
BENCHMARK(BM_MoveDetectorAtFullHeight)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlark
