// The database-mode report diff of one N x 6 keyed table (an id column and
// five numbers) against the same rows shuffled, with 100 non-key cells
// edited: exactly 100 `CellEdited` must come out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <utility>
#include <variant>
#include <vector>

#include "core/src/engine/diff_entry.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kCols = 6;
constexpr std::uint32_t kEdits = 100;

WorkbookPackage keyed_table(StringPool& pool, std::uint32_t nrows, bool shuffled) {
  std::vector<std::uint32_t> order(nrows);
  std::iota(order.begin(), order.end(), 0u);
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
  Grid grid = Grid::dense(nrows, kCols);
  for (std::uint32_t row = 0; row < nrows; ++row) {
    const std::uint32_t source = order[row];
    grid.put_cell(row, 0, Cell(CellValue::of_number(source), std::nullopt));
    for (std::uint32_t col = 1; col < kCols; ++col) {
      double value = source % 97 + col;
      // Every (nrows / kEdits)-th source row has its column 3 edited.
      if (shuffled && col == 3 && source % (nrows / kEdits) == 1) value = -value;
      grid.put_cell(row, col, Cell(CellValue::of_number(value), std::nullopt));
    }
  }
  WorkbookPackage pkg;
  pkg.workbook.sheets.push_back(
      Sheet{std::move(grid), 1, pool.intern("Data"), SheetKind::Worksheet});
  return pkg;
}

void BM_DiffSheetDatabaseMode(benchmark::State& state) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  const auto [old_pkg, new_pkg] = with_thread_string_pool(
      [&](StringPool& pool) { return std::pair{keyed_table(pool, nrows, false), keyed_table(pool, nrows, true)}; });
  DiffConfig config = DiffConfig::balanced();
  config.max_align_rows = 1048576;  // else tables over 500000 rows go positional
  const std::uint32_t keys[] = {0};
  for (auto _ : state) {
    const auto report = keyed_report(old_pkg, new_pkg, KeyedSheet{"Data", keys}, config);
    const auto edits =
        report ? std::ranges::count_if(
                     report->ops,
                     [](const DiffOp& op) { return std::holds_alternative<CellEdited>(op); })
               : -1;
    if (!report || edits != kEdits || report->ops.size() != kEdits || !report->complete) {
      std::fprintf(stderr, "wrong report: %td cell edits\n", edits);
      std::abort();
    }
    benchmark::DoNotOptimize(report->ops.data());
  }
}
BENCHMARK(BM_DiffSheetDatabaseMode)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace gridlark
