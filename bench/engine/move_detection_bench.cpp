// The move stage on a sheet at its size limit: two sheets of
// move_detection_max_rows (most precise preset: 400) rows x 40 columns of
// distinct cells, diffed through diff_sheet_grids.
//
// Variants:
//   0  a block of 10 rows and a block of 3 columns moved: the stage finds the
//      columns, then the rows on the projection without them, and the masked
//      cell diff finishes the pair;
//   1  three blocks of 10 rows moved: no single block explains the change, so
//      every detector of the stage runs and gives up, and the alignment
//      strategies find the moves.
// Each run checks the operations it got.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "core/src/engine/grid_diff.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/output/json/summary_sink.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kCols = 40;

// Moves the entries first..first+count-1 of `order` to just after the entry
// that was at position `after`.
void move_block(std::vector<std::uint32_t>& order, std::uint32_t first, std::uint32_t count, std::uint32_t after) {
  const std::vector<std::uint32_t> block(order.begin() + first, order.begin() + first + count);
  order.erase(order.begin() + first, order.begin() + first + count);
  order.insert(order.begin() + (after + 1 - count), block.begin(), block.end());
}

struct Sheets {
  Grid old_grid{0, 0}, new_grid{0, 0};
};

Sheets make_sheets(StringPool& pool, std::uint32_t nrows, int variant) {
  std::vector<std::uint32_t> rows(nrows), cols(kCols);
  std::iota(rows.begin(), rows.end(), 0u);
  std::iota(cols.begin(), cols.end(), 0u);
  if (variant == 0) {
    move_block(rows, 50, 10, 300);
    move_block(cols, 5, 3, 30);
  } else {
    move_block(rows, 20, 10, 120);
    move_block(rows, 150, 10, 260);
    move_block(rows, 300, 10, 380);
  }
  Sheets s{Grid::dense(nrows, kCols), Grid::dense(nrows, kCols)};
  auto text = [&](std::uint32_t r, std::uint32_t c) {
    return Cell(CellValue::of_text(pool.intern("r" + std::to_string(r) + "c" + std::to_string(c))), std::nullopt);
  };
  for (std::uint32_t r = 0; r < nrows; ++r) {
    for (std::uint32_t c = 0; c < kCols; ++c) {
      s.old_grid.put_cell(r, c, text(r, c));
      s.new_grid.put_cell(r, c, text(rows[r], cols[c]));
    }
  }
  return s;
}

void BM_MoveStage(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  const DiffConfig config = DiffConfig::most_precise();
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Sheets sheets = make_sheets(pool, config.move_detection_max_rows, variant);
  const StringId sheet = pool.intern("Data");
  OpCounts counts;
  for (auto _ : state) {
    SummarySink sink = new_summary_sink();
    FormulaCache cache;
    std::uint64_t op_count = 0;
    std::vector<std::string> warnings;
    RunLimits controller = new_run_limits(config, nullptr);
    EmitContext ctx{pool, config, &cache, sink, op_count, warnings, controller, sheet};
    if (!diff_sheet_grids(ctx, sheets.old_grid, sheets.new_grid)) std::abort();
    counts = sink.totals();
  }
  // Variant 0: the two moves alone. Variant 1: the three moves, found by
  // the alignment.
  const std::uint64_t moves = variant == 0 ? 2 : 3;
  if (counts.moved != moves || counts.added != 0 || counts.removed != 0 || counts.modified != 0) {
    std::fprintf(stderr, "variant %d: moved %llu added %llu removed %llu modified %llu\n", variant,
                 static_cast<unsigned long long>(counts.moved), static_cast<unsigned long long>(counts.added),
                 static_cast<unsigned long long>(counts.removed), static_cast<unsigned long long>(counts.modified));
    std::abort();
  }
}
BENCHMARK(BM_MoveStage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlark
