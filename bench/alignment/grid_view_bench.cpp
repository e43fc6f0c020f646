// Grid views of two sheets of N x 10 numbers plus the unique-anchor chain
// between them: the preparation every aligned sheet pair pays per row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <tbb/parallel_invoke.h>

#include "core/src/align/alignment/anchor_chain.h"
#include "core/src/align/alignment/anchor_discovery.h"
#include "core/src/align/grid_view/grid_view.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kCols = 10;

// Row r holds r * 10 + c, so every row is unique; the new sheet has every
// 1000th row edited, which removes those rows from the anchors.
Grid make_sheet(std::uint32_t nrows, bool edited) {
  Grid grid = Grid::dense(nrows, kCols);
  for (std::uint32_t row = 0; row < nrows; ++row) {
    for (std::uint32_t col = 0; col < kCols; ++col) {
      double x = static_cast<double>(row) * kCols + col;
      if (edited && row % 1000 == 7 && col == 3) x = -x;
      grid.insert_cell(row, col, Cell(CellValue::of_number(x), std::nullopt));
    }
  }
  return grid;
}

void BM_GridViewsAndAnchors(benchmark::State& state) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  const Grid old_grid = make_sheet(nrows, false);
  const Grid new_grid = make_sheet(nrows, true);
  const DiffConfig config = DiffConfig::balanced();
  const std::size_t expected = nrows - (nrows + 992) / 1000;
  for (auto _ : state) {
    GridView old_view, new_view;
    tbb::parallel_invoke([&] { old_view = build_grid_view(old_grid, config); },
                         [&] { new_view = build_grid_view(new_grid, config); });
    auto chain = chain_anchors(find_unique_anchors(old_view.row_meta, new_view.row_meta));
    if (chain.size() != expected) {
      std::fprintf(stderr, "wrong chain: %zu anchors, expected %zu\n", chain.size(), expected);
      std::abort();
    }
    benchmark::DoNotOptimize(chain.data());
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(nrows), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_GridViewsAndAnchors)->Arg(100000)->Arg(500000)->Arg(1048576)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlark
