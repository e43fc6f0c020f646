// Scan speed of the worksheet scanner on generated sheets of `rows` x 10
// cells (numbers and shared strings alternating), reported as bytes of sheet
// XML per second, with the grid's bytes per stored cell as a counter. Each
// run checks the cell count, so a broken fast path cannot look fast.
//
// Variants: the exact dimension, a placeholder dimension ("A1") that
// understates the data, and no dimension at all; the three should run at
// about the same speed. BM_ScanFormulas: rows of five numbers and five
// formulas with their cached values, three filled from shared formulas and
// two written out (one with an entity), each checked for its formula.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/src/readers/grid_parser/worksheet_scanner.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kCols = 10;

enum class Dimension { Exact, Placeholder, None };

std::string column_name(std::uint32_t col) { return std::string(1, static_cast<char>('A' + col)); }

std::string generate_sheet(std::uint32_t rows, Dimension dimension) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  if (dimension == Dimension::Exact) xml += "<dimension ref=\"A1:J" + std::to_string(rows) + "\"/>";
  if (dimension == Dimension::Placeholder) xml += "<dimension ref=\"A1\"/>";
  xml += "<sheetData>";
  char buf[96];
  for (std::uint32_t row = 1; row <= rows; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\" spans=\"1:10\">";
    for (std::uint32_t col = 0; col < kCols; ++col) {
      const std::string ref = column_name(col) + std::to_string(row);
      if (col % 2 == 0) {
        std::snprintf(buf, sizeof buf, "<c r=\"%s\"><v>%u.%u</v></c>", ref.c_str(), row * 7 + col,
                      col * 13);
      } else {
        std::snprintf(buf, sizeof buf, "<c r=\"%s\" t=\"s\"><v>%u</v></c>", ref.c_str(),
                      (row + col) % 1000);
      }
      xml += buf;
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return xml;
}

// Generated once per shape: the benchmark body runs several times.
const std::string& sheet_for(std::uint32_t rows, Dimension dimension) {
  static std::map<std::pair<std::uint32_t, Dimension>, std::string> cache;
  auto [it, fresh] = cache.try_emplace({rows, dimension});
  if (fresh) it->second = generate_sheet(rows, dimension);
  return it->second;
}

void run(benchmark::State& state, Dimension dimension) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const std::string& xml = sheet_for(rows, dimension);
  StringPool pool;
  std::vector<StringId> shared;
  for (int n = 0; n < 1000; ++n) shared.push_back(pool.intern("text " + std::to_string(n)));
  double bytes_per_cell = 0;
  for (auto _ : state) {
    auto sheet = parse_worksheet_xml(xml, shared, pool, false);
    if (!sheet || sheet->grid.cell_count() != std::uint64_t{rows} * kCols) {
      state.SkipWithError("wrong scan result");
      return;
    }
    const Grid& grid = sheet->grid;
    bytes_per_cell = grid.is_dense()
                         ? static_cast<double>(grid.nrows()) * grid.ncols() * sizeof(Cell) /
                               static_cast<double>(grid.cell_count())
                         : -1;  // sparse: not measured here
    benchmark::DoNotOptimize(grid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.counters["grid_bytes_per_cell"] = bytes_per_cell;
  state.counters["sheet_mb"] = static_cast<double>(xml.size()) / 1e6;
}

// A..E numbers; F..H filled from shared formulas of A, B and C; I a sum,
// J a comparison written with its entity; every formula with a cached value.
std::string generate_formula_sheet(std::uint32_t rows) {
  std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  char buf[160];
  for (std::uint32_t row = 1; row <= rows; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\" spans=\"1:10\">";
    for (std::uint32_t col = 0; col < 5; ++col) {
      std::snprintf(buf, sizeof buf, "<c r=\"%s%u\"><v>%u.5</v></c>", column_name(col).c_str(), row, row * 7 + col);
      xml += buf;
    }
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::string col = column_name(5 + k);
      if (row == 1) {
        std::snprintf(buf, sizeof buf, "<c r=\"%s1\"><f t=\"shared\" ref=\"%s1:%s%u\" si=\"%u\">%s1*2</f><v>1</v></c>",
                      col.c_str(), col.c_str(), col.c_str(), rows, k, column_name(k).c_str());
      } else {
        std::snprintf(buf, sizeof buf, "<c r=\"%s%u\"><f t=\"shared\" si=\"%u\"/><v>%u</v></c>", col.c_str(), row, k, row);
      }
      xml += buf;
    }
    std::snprintf(buf, sizeof buf, "<c r=\"I%u\"><f>SUM(A%u:C%u)</f><v>%u</v></c>", row, row, row, row * 3);
    xml += buf;
    std::snprintf(buf, sizeof buf, "<c r=\"J%u\" t=\"b\"><f>E%u&gt;D%u</f><v>1</v></c>", row, row, row);
    xml += buf;
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return xml;
}

void BM_ScanFormulas(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  static std::map<std::uint32_t, std::string> cache;
  std::string& xml = cache[rows];
  if (xml.empty()) xml = generate_formula_sheet(rows);
  for (auto _ : state) {
    StringPool pool;
    auto sheet = parse_worksheet_xml(xml, {}, pool, false);
    if (!sheet || sheet->grid.cell_count() != std::uint64_t{rows} * kCols) return state.SkipWithError("wrong scan result");
    const Grid& grid = sheet->grid;
    const std::uint32_t last = rows - 1;
    const auto formula = [&](std::uint32_t col) { return pool.resolve(grid.get_cell(last, col)->formula().value_or(0)); };
    const std::string r = std::to_string(rows);
    if (formula(5) != "A" + r + "*2" || formula(8) != "SUM(A" + r + ":C" + r + ")" || formula(9) != "E" + r + ">D" + r) {
      return state.SkipWithError("wrong formula");
    }
    benchmark::DoNotOptimize(grid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ScanFormulas)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ScanExactDimension(benchmark::State& state) { run(state, Dimension::Exact); }
void BM_ScanPlaceholderDimension(benchmark::State& state) { run(state, Dimension::Placeholder); }
void BM_ScanNoDimension(benchmark::State& state) { run(state, Dimension::None); }

BENCHMARK(BM_ScanExactDimension)->Arg(100)->Arg(100000)->Arg(200000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPlaceholderDimension)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanNoDimension)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
