// The sheet part of a workbook diff where one sheet's formulas all point
// into another that gained a row, as an application rewrites them.
//
// BM_CrossSheetReferences: a sheet "Data" of N rows x 2 numbers and a sheet
// of N formulas =Data!B{r} (with their values); on the new side Data has a
// row inserted above its second, and every formula below it names the row
// one lower. Each formula is re-addressed by Data's row map, so the whole
// report is the one RowAdded. Variant 0 names the formula sheet "Summary",
// diffed after Data; variant 1 names it "Brief", diffed before Data, which
// is then aligned aside first. Run at 100000 and 1000000 rows: the time per
// row should stay the same.
//
// Each run checks its result, so a broken shortcut cannot look fast.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/src/engine/workbook_diff.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/model/workbook/formula_form.h"
#include "core/src/output/json/summary_sink.h"

namespace gridlark {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "cross_sheet_references_bench: %s\n", what);
  std::abort();
}

// Data's rows: the value of row r is r, beside 3r; `inserted` puts a row of
// zeros at index 1.
Grid data_grid(std::uint32_t n, bool inserted) {
  std::vector<Cell> slots;
  const std::uint32_t rows = n + (inserted ? 1 : 0);
  slots.reserve(std::size_t{rows} * 2);
  for (std::uint32_t r = 0, value = 1; r < rows; ++r) {
    const bool fresh = inserted && r == 1;
    const double v = fresh ? 0 : value++;
    slots.emplace_back(CellValue::of_number(v), std::nullopt);
    slots.emplace_back(CellValue::of_number(3 * v), std::nullopt);
  }
  return Grid::from_dense_slots(rows, 2, std::move(slots));
}

// The formula sheet: row r (1-based) reads Data!B{r}, or the row below once
// Data gained a row above it.
Grid summary_grid(std::uint32_t n, bool inserted, StringPool& pool) {
  std::vector<Cell> slots;
  slots.reserve(n);
  for (std::uint32_t r = 1; r <= n; ++r) {
    const std::uint32_t target = inserted && r >= 2 ? r + 1 : r;
    slots.emplace_back(CellValue::of_number(3.0 * r), pool.intern("Data!B" + std::to_string(target)));
  }
  Grid grid = Grid::from_dense_slots(n, 1, std::move(slots));
  compute_formula_forms(grid, pool);
  return grid;
}

struct Books {
  std::vector<Sheet> old_sheets, new_sheets;
};

std::vector<Sheet> sheets_of(Grid data, Grid summary, StringId summary_name, StringPool& pool) {
  std::vector<Sheet> sheets;
  sheets.push_back(Sheet{std::move(data), 1, pool.intern("Data")});
  sheets.push_back(Sheet{std::move(summary), 2, summary_name});
  return sheets;
}

// Built once per size and variant, interned into this thread's pool.
Books& books_for(std::uint32_t n, bool before_data, StringPool& pool) {
  static std::map<std::pair<std::uint32_t, bool>, std::unique_ptr<Books>> cache;
  auto& slot = cache[{n, before_data}];
  if (!slot) {
    slot = std::make_unique<Books>();
    const StringId name = pool.intern(before_data ? "Brief" : "Summary");
    slot->old_sheets = sheets_of(data_grid(n, false), summary_grid(n, false, pool), name, pool);
    slot->new_sheets = sheets_of(data_grid(n, true), summary_grid(n, true, pool), name, pool);
  }
  return *slot;
}

void BM_CrossSheetReferences(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const bool before_data = state.range(1) == 1;
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  Books& books = books_for(n, before_data, pool);
  const DiffConfig config = DiffConfig::balanced();
  double diff_ms = 0;
  for (auto _ : state) {
    SummarySink sink = new_summary_sink();
    FormulaCache cache;
    std::uint64_t op_count = 0;
    std::vector<std::string> warnings;
    RunLimits limits = new_run_limits(config, nullptr);
    EmitContext run{pool, config, &cache, sink, op_count, warnings, limits, StringId{}};
    const auto start = Clock::now();
    if (!diff_sheets(books.old_sheets, books.new_sheets, run)) fail("diff failed");
    diff_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.PauseTiming();
    const OpCounts counts = sink.totals();
    if (!warnings.empty() || counts.added != 1 || counts.removed != 0 || counts.modified != 0 || counts.moved != 0) {
      std::fprintf(stderr, "added %llu removed %llu modified %llu moved %llu, %zu warnings\n",
                   static_cast<unsigned long long>(counts.added), static_cast<unsigned long long>(counts.removed),
                   static_cast<unsigned long long>(counts.modified), static_cast<unsigned long long>(counts.moved),
                   warnings.size());
      fail("the rewritten references did not read as the one inserted row");
    }
    state.ResumeTiming();
  }
  const double per_run = diff_ms / static_cast<double>(state.iterations());
  state.counters["diff_ms"] = per_run;
  state.counters["ns_per_row"] = per_run * 1e6 / n;
}
BENCHMARK(BM_CrossSheetReferences)
    ->ArgNames({"rows", "variant"})
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace gridlark
