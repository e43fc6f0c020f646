// Keyed row alignment and key detection on N x 6 tables: an id column and
// five numbers. The new table is the old one with its rows reversed, every
// 1000th key replaced by a new one and every 500th row's key repeated.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "core/src/align/keyed/key_detection.h"
#include "core/src/align/keyed/keyed_alignment.h"

namespace gridlark {
namespace {

// Times align_by_keys and detect_key_columns on tables that make_table builds before the timed
// loops. The alignment run checks its result against counts worked out from the same remainders
// that make_table uses, so the two must change together. The detection run expects column 0 alone.
// A wrong result aborts the process and with it the whole benchmark run.
constexpr std::uint32_t kCols = 6;

Grid make_table(std::uint32_t nrows, bool changed) {
  Grid grid = Grid::dense(nrows, kCols);
  for (std::uint32_t row = 0; row < nrows; ++row) {
    const std::uint32_t source = changed ? nrows - 1 - row : row;
    double key = source;
    // Old keys run from 0 to nrows - 1, so a negative key matches none of them: source 3 gets key
    // -4.
    if (changed && source % 1000 == 3) key = -1.0 - source;
    // Source 250 takes key 249, so the new table holds 249 twice and 250 not at all.
    if (changed && source % 500 == 250) key = source - 1;
    grid.insert_cell(row, 0, Cell(CellValue::of_number(key), std::nullopt));
    for (std::uint32_t col = 1; col < kCols; ++col) {
      // These columns depend on source % 97 alone and repeat after 97 rows, which leaves column 0
      // as the unique one.
      grid.insert_cell(row, col, Cell(CellValue::of_number(source % 97 + col), std::nullopt));
    }
  }
  return grid;
}

void BM_AlignByKeys(benchmark::State& state) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  const Grid old_grid = make_table(nrows, false);
  const Grid new_grid = make_table(nrows, true);
  const std::uint32_t keys[] = {0};
  // The keyed diff aligns the region's rows, here every row.
  std::vector<std::uint32_t> rows(nrows);
  std::iota(rows.begin(), rows.end(), 0u);
  // For 100000 rows: 200 duplicated, 100 replaced. Each duplicate makes one cluster and leaves the
  // overwritten key's old row unmatched, so 300 rows are left only, 100 right only and 99500
  // matched.
  const std::size_t duplicated = (nrows + 250) / 500;
  const std::size_t replaced = (nrows + 996) / 1000;
  for (auto _ : state) {
    const KeyedAlignment got = align_by_keys(old_grid, rows, new_grid, rows, keys);
    if (got.clusters.size() != duplicated || got.left_only.size() != replaced + duplicated ||
        got.right_only.size() != replaced ||
        got.matched.size() != nrows - 2 * duplicated - replaced) {
      std::fprintf(stderr, "wrong alignment: %zu matched, %zu clusters\n", got.matched.size(),
                   got.clusters.size());
      std::abort();
    }
    benchmark::DoNotOptimize(got.matched.data());
  }
  // Inverting the rate gives seconds per row: 100000 rows in 10 ms come out as 1e-7, or 100n.
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(nrows), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_AlignByKeys)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_DetectKeyColumns(benchmark::State& state) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  const Grid grid = make_table(nrows, false);
  const StringPool pool;
  for (auto _ : state) {
    const std::vector<std::uint32_t> keys = detect_key_columns(grid, pool);
    if (keys != std::vector<std::uint32_t>{0}) {
      std::fprintf(stderr, "wrong keys: %zu columns\n", keys.size());
      std::abort();
    }
    benchmark::DoNotOptimize(keys.data());
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(nrows), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectKeyColumns)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace gridlark
