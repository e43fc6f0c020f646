// A table of 200000 distinct rows x 10 columns diffed against itself sorted
// by a column (a permutation of every row) and against itself shuffled,
// beside an unsorted diff of the same size that goes through the same row
// alignment: 20 rows inserted and 20 deleted at random places, 100 cells
// edited. The sorted and shuffled variants must report row moves alone,
// and take at most twice the unsorted variant's time.
//
// Variants: 0 unsorted (inserts, deletes, edits), 1 sorted, 2 shuffled.
// Each run checks its operation counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/src/engine/grid_diff.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/output/json/summary_sink.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kRows = 200000;
constexpr std::uint32_t kCols = 10;

struct Row {
  std::uint64_t id = 0;
  bool edited = false;
};

// Column 0 the id, column 1 one of 5000 texts, then numbers from the id; a
// column 2 sort key that is not the id order.
double cell_number(std::uint64_t id, std::uint32_t col) {
  return static_cast<double>((id * 2654435761ULL + col * 40503ULL) % 1000003ULL) / 100.0;
}

Grid build_grid(const std::vector<Row>& rows, StringPool& pool) {
  std::vector<Cell> slots;
  slots.reserve(rows.size() * kCols);
  for (const Row& row : rows) {
    for (std::uint32_t col = 0; col < kCols; ++col) {
      if (col == 1) {
        slots.emplace_back(CellValue::of_text(pool.intern("item-" + std::to_string(row.id % 5000))), std::nullopt);
        continue;
      }
      double x = col == 0 ? static_cast<double>(row.id) : cell_number(row.id, col);
      if (row.edited && col == 5) x = -x - 1;
      slots.emplace_back(CellValue::of_number(x), std::nullopt);
    }
  }
  return Grid::from_dense_slots(static_cast<std::uint32_t>(rows.size()), kCols, std::move(slots));
}

std::vector<Row> new_rows(const std::vector<Row>& old_rows, int variant) {
  std::vector<Row> rows = old_rows;
  std::mt19937_64 rng(38);
  if (variant == 1) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return cell_number(a.id, 2) < cell_number(b.id, 2); });
  } else if (variant == 2) {
    std::shuffle(rows.begin(), rows.end(), rng);
  } else {
    for (int k = 0; k < 100; ++k) rows[rng() % rows.size()].edited = true;
    for (int k = 0; k < 20; ++k) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(rng() % rows.size()));
    std::uint64_t fresh = 1ULL << 40;
    for (int k = 0; k < 20; ++k) {
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(rng() % rows.size()), Row{fresh++, false});
    }
  }
  return rows;
}

void BM_SortedTable(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  const DiffConfig config = DiffConfig::balanced();
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  std::vector<Row> old_rows(kRows);
  for (std::uint32_t r = 0; r < kRows; ++r) old_rows[r].id = r + 1;
  const Grid old_grid = build_grid(old_rows, pool);
  const Grid new_grid = build_grid(new_rows(old_rows, variant), pool);
  const StringId sheet = pool.intern("Data");
  OpCounts counts;
  for (auto _ : state) {
    SummarySink sink = new_summary_sink();
    FormulaCache cache;
    std::uint64_t op_count = 0;
    std::vector<std::string> warnings;
    RunLimits controller = new_run_limits(config, nullptr);
    EmitContext ctx{pool, config, &cache, sink, op_count, warnings, controller, sheet};
    if (!diff_sheet_grids(ctx, old_grid, new_grid)) std::abort();
    counts = sink.totals();
  }
  state.counters["moved"] = static_cast<double>(counts.moved);
  const bool ok = variant == 0 ? counts.added == 20 && counts.removed == 20 && counts.modified <= 100 && counts.moved == 0
                               : counts.added == 0 && counts.removed == 0 && counts.modified == 0 && counts.moved > 0;
  if (!ok) {
    std::fprintf(stderr, "variant %d: moved %llu added %llu removed %llu modified %llu\n", variant,
                 static_cast<unsigned long long>(counts.moved), static_cast<unsigned long long>(counts.added),
                 static_cast<unsigned long long>(counts.removed), static_cast<unsigned long long>(counts.modified));
    std::abort();
  }
}
BENCHMARK(BM_SortedTable)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlark
