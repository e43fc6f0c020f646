// Builds the payload document of a 200000 x 5 sheet with one CellEdited in
// column E of every row: the rectangles cover more positions than the sheet
// has cells, so the preview takes the scan over the stored cells, with the
// by-row rectangle index answering each cell. Target: under 1 s.
#include <benchmark/benchmark.h>

#include "core/src/model/common/string_pool.h"
#include "ui_payload/src/lib/ui_payload.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kRows = 200000;
constexpr std::uint32_t kCols = 5;

WorkbookPackage numbers_package(StringId name, double salt) {
  Grid grid = Grid::dense(kRows, kCols);
  for (std::uint32_t r = 0; r < kRows; ++r) {
    for (std::uint32_t c = 0; c < kCols; ++c) {
      grid.put_cell(r, c, Cell(CellValue::of_number(r * kCols + c + (c == 4 ? salt : 0)), std::nullopt));
    }
  }
  WorkbookPackage package;
  package.workbook.sheets.push_back(Sheet{.grid = std::move(grid), .name = name});
  return package;
}

void BM_BuildPayloadScanMode(benchmark::State& state) {
  DiffReport report;
  WorkbookPackage old_pkg;
  WorkbookPackage new_pkg;
  StringId sheet = 0;
  with_thread_string_pool([&](StringPool& pool) {
    sheet = pool.intern("Data");
    old_pkg = numbers_package(sheet, 0);
    new_pkg = numbers_package(sheet, 0.5);
    const auto texts = pool.texts();
    report.strings = TextTable(texts);
  });
  report.ops.reserve(kRows);
  for (std::uint32_t r = 0; r < kRows; ++r) {
    const CellAddress addr{r, 4};
    report.ops.push_back(CellEdited{.sheet = sheet, .addr = addr,
                                    .from = {addr, CellValue::of_number(r * kCols + 4.0), std::nullopt},
                                    .to = {addr, CellValue::of_number(r * kCols + 4.5), std::nullopt}});
  }
  std::uint64_t cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DiffReport copy = report;
    state.ResumeTiming();
    const UiPayload payload = build_payload(std::move(copy), old_pkg, new_pkg);
    cells = payload.sheets.old_sheets.sheets.at(0).included_cells + payload.sheets.new_sheets.sheets.at(0).included_cells;
    benchmark::DoNotOptimize(payload);
  }
  state.counters["preview_cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_BuildPayloadScanMode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
