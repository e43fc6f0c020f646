// Pairing one large duplicate-key cluster (every row shares the key, as the
// blank-key rows of a sheet do): N rows of 8 columns a side, the new side
// with every 100th row edited in one column. Also the table region of an
// N x 8 sheet, which every keyed diff pays first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "core/src/align/keyed/duplicate_key_match.h"
#include "core/src/align/keyed/keyed_region.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kCols = 8;

// Column 0 holds 1.0 in every row, so keyed on it all rows fall into one cluster. The other
// columns repeat every 1009 rows, so larger grids also hold rows that are equal in full.
Grid make_rows(std::uint32_t nrows, bool edited) {
  Grid grid = Grid::dense(nrows, kCols);
  for (std::uint32_t row = 0; row < nrows; ++row) {
    for (std::uint32_t col = 0; col < kCols; ++col) {
      double x = col == 0 ? 1.0 : static_cast<double>((row * 7 + col) % 1009);
      // Generated values are never negative, so -x - 1 is always below zero and differs even when
      // x is 0. In row 5, column 4 goes from 39 to -40.
      if (edited && row % 100 == 5 && col == 4) x = -x - 1;
      grid.insert_cell(row, col, Cell(CellValue::of_number(x), std::nullopt));
    }
  }
  return grid;
}

std::vector<std::uint32_t> iota_rows(std::uint32_t n) {
  std::vector<std::uint32_t> rows(n);
  std::iota(rows.begin(), rows.end(), 0u);
  return rows;
}

void BM_MatchLargeCluster(benchmark::State& state) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  const Grid old_grid = make_rows(nrows, false);
  const Grid new_grid = make_rows(nrows, true);
  const std::vector<std::uint32_t> rows = iota_rows(nrows), cols = iota_rows(kCols);
  for (auto _ : state) {
    // Both sides have the same row count, so one index list serves as the rows of each.
    const ClusterMatch got = match_duplicate_key_clusters(old_grid, new_grid, rows, rows, cols);
    // Edited rows must find a partner too. Only the number of pairs is checked, not which rows
    // were paired.
    if (got.pairs.size() != nrows) {
      std::fprintf(stderr, "wrong pairing: %zu pairs\n", got.pairs.size());
      std::abort();
    }
    benchmark::DoNotOptimize(got.pairs.data());
  }
  // Rows times iterations over elapsed time, inverted into time per row: 50000 rows in 5 ms come
  // to 100 ns each. Growth between the two sizes means the matching is not linear.
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(nrows), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchLargeCluster)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_KeyedRegion(benchmark::State& state) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  const Grid old_grid = make_rows(nrows, false);
  const Grid new_grid = make_rows(nrows, true);
  const std::uint32_t keys[] = {0};
  for (auto _ : state) {
    const std::optional<KeyedRegion> region = key_complete_rows(old_grid, new_grid, keys);
    // Every row repeats the same key, yet all old rows must stay in the region, and its columns
    // include the key column itself.
    if (!region || region->old_rows.size() != nrows || region->cols.size() != kCols) std::abort();
    benchmark::DoNotOptimize(region->new_rows.data());
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(nrows), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
// Rates use wall time, while the CPU figure covers all threads of the process.
BENCHMARK(BM_KeyedRegion)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace gridlark
