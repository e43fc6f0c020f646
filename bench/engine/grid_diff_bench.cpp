// The grid diff of one large sheet pair from end to end, against what it
// costs to get the two sheets into memory at all.
//
// BM_SheetGridDiff: two generated N x 10 sheets (numbers and repeated texts,
// every row distinct), the new one with 100 cell edits, 20 inserted rows, 20
// deleted rows and one block of 50 rows moved, diffed through
// diff_sheet_grids into a counting sink under the balanced preset. Counters:
// the time of building both grids in memory (build_ms), the peak resident
// memory the diff adds on top of the two grids (peak_mb), and, at N =
// 500000, the time of opening both sides as workbook files (open_ms) and the
// ratio diff / open. The workbooks hold the same cells split over four sheets
// of N / 4 rows, because one worksheet part of 250000 rows (about 108
// MB of XML) is already over the container's 100 MiB part limit.
//
// BM_SheetGridDiffWithFormulas: the same pair with columns 8 and 9 turned
// into relative formulas of columns 2 to 4 (=C5+D5, =E5*2), so every row
// below an inserted or deleted row holds other formula texts than before.
// It must report what the plain pair reports plus one CellEdited for each
// formula cell whose inputs were edited, nothing else.
//
// BM_MoveStage: a sheet at move_detection_max_rows (most precise preset, 400
// rows x 40 columns) with a block of rows, a block of columns and a block of
// edited rows moved, through diff_sheet_grids (grid views, move rounds,
// masked cell diff).
//
// Each run checks its result, so a broken shortcut cannot look fast.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/src/engine/grid_diff.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/model/workbook/formula_form.h"
#include "core/src/output/json/summary_sink.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// VmHWM or VmRSS of this process in kB, from /proc/self/status.
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// Resets the peak resident size to the current one (Linux "5" to clear_refs).
void reset_peak_rss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "grid_diff_bench: %s\n", what);
  std::abort();
}

constexpr std::uint32_t kCols = 10;

// One row's content, identified by a number: column 0 the id itself, column
// 1 one of 5000 texts, the rest numbers derived from it.
struct RowSource {
  std::uint64_t id = 0;
  std::int32_t edited_col = -1;  // a cell of this row changed on the new side
};

double cell_number(std::uint64_t id, std::uint32_t col) {
  return static_cast<double>((id * 2654435761ULL + col * 40503ULL) % 1000003ULL) / 100.0;
}

std::string cell_text(std::uint64_t id) { return "item-" + std::to_string(id % 5000); }

struct SheetPlan {
  std::vector<RowSource> old_rows, new_rows;
};

SheetPlan plan_sheets(std::uint32_t n) {
  std::mt19937_64 rng(2024);
  SheetPlan plan;
  plan.old_rows.resize(n);
  for (std::uint32_t r = 0; r < n; ++r) plan.old_rows[r].id = r + 1;
  std::vector<RowSource> rows = plan.old_rows;
  for (int k = 0; k < 100; ++k) rows[rng() % n].edited_col = static_cast<std::int32_t>(2 + rng() % (kCols - 2));
  // A block of 50 rows moved from a quarter of the way to three quarters.
  const std::size_t src = n / 4;
  const std::vector<RowSource> block(rows.begin() + static_cast<std::ptrdiff_t>(src),
                                     rows.begin() + static_cast<std::ptrdiff_t>(src + 50));
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(src), rows.begin() + static_cast<std::ptrdiff_t>(src + 50));
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(3 * (n / 4)), block.begin(), block.end());
  for (int k = 0; k < 20; ++k) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(rng() % rows.size()));
  std::uint64_t fresh = 1ULL << 40;
  for (int k = 0; k < 20; ++k) {
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(rng() % rows.size()), RowSource{fresh++, -1});
  }
  plan.new_rows = std::move(rows);
  return plan;
}

// The formula columns of the formula variant and the input columns they read.
constexpr std::uint32_t kSumCol = 8;    // =C{r}+D{r}
constexpr std::uint32_t kTwiceCol = 9;  // =E{r}*2
bool is_formula_input(std::int32_t col) { return col >= 2 && col <= 4; }

Grid build_grid(const std::vector<RowSource>& rows, StringPool& pool, bool formulas = false) {
  const auto nrows = static_cast<std::uint32_t>(rows.size());
  std::vector<Cell> slots;
  slots.reserve(static_cast<std::size_t>(nrows) * kCols);
  for (std::uint32_t r = 0; r < nrows; ++r) {
    const RowSource& row = rows[r];
    double values[kCols] = {};
    for (std::uint32_t col = 0; col < kCols; ++col) {
      double x = col == 0 ? static_cast<double>(row.id) : cell_number(row.id, col);
      if (formulas && col == kSumCol) x = values[2] + values[3];
      if (formulas && col == kTwiceCol) x = values[4] * 2;
      if (static_cast<std::int32_t>(col) == row.edited_col) x = -x - 1;
      values[col] = x;
      if (col == 1) {
        slots.emplace_back(CellValue::of_text(pool.intern(cell_text(row.id))), std::nullopt);
      } else if (formulas && (col == kSumCol || col == kTwiceCol)) {
        const std::string at = std::to_string(r + 1);
        const std::string text = col == kSumCol ? "C" + at + "+D" + at : "E" + at + "*2";
        slots.emplace_back(CellValue::of_number(x), pool.intern(text));
      } else {
        slots.emplace_back(CellValue::of_number(x), std::nullopt);
      }
    }
  }
  Grid grid = Grid::from_dense_slots(nrows, kCols, std::move(slots));
  if (formulas) compute_formula_forms(grid, pool);
  return grid;
}

// The rows as worksheet XML (texts as shared strings, indices into the 5000
// texts in id order), cut into sheets of at most `rows_per_sheet` rows.
std::string worksheet_xml(const std::vector<RowSource>& rows, std::size_t begin, std::size_t end) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  xml += "<dimension ref=\"A1:J" + std::to_string(end - begin) + "\"/><sheetData>";
  char buf[128];
  for (std::size_t r = begin; r < end; ++r) {
    const RowSource& row = rows[r];
    const std::string ref_row = std::to_string(r - begin + 1);
    xml += "<row r=\"" + ref_row + "\" spans=\"1:10\">";
    for (std::uint32_t col = 0; col < kCols; ++col) {
      const char letter = static_cast<char>('A' + col);
      if (col == 1) {
        std::snprintf(buf, sizeof buf, "<c r=\"%c%s\" t=\"s\"><v>%llu</v></c>", letter, ref_row.c_str(),
                      static_cast<unsigned long long>(row.id % 5000));
      } else {
        double x = col == 0 ? static_cast<double>(row.id) : cell_number(row.id, col);
        if (static_cast<std::int32_t>(col) == row.edited_col) x = -x - 1;
        std::snprintf(buf, sizeof buf, "<c r=\"%c%s\"><v>%.17g</v></c>", letter, ref_row.c_str(), x);
      }
      xml += buf;
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return xml;
}

std::string write_workbook(const std::vector<RowSource>& rows, std::size_t rows_per_sheet, const std::string& path) {
  testing::XlsxWriter writer;
  std::string sst =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"5000\" "
      "uniqueCount=\"5000\">";
  for (std::uint64_t t = 0; t < 5000; ++t) sst += "<si><t>" + cell_text(t) + "</t></si>";
  sst += "</sst>";
  writer.part("xl/sharedStrings.xml", std::move(sst));
  for (std::size_t begin = 0, k = 1; begin < rows.size(); begin += rows_per_sheet, ++k) {
    const std::size_t end = std::min(rows.size(), begin + rows_per_sheet);
    writer.sheet_xml("Part" + std::to_string(k), worksheet_xml(rows, begin, end));
  }
  const std::string bytes = writer.build();
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Median of three opens of both files, in milliseconds.
double time_open_both(const std::string& old_path, const std::string& new_path, std::uint64_t expected_cells) {
  std::vector<double> times;
  for (int k = 0; k < 3; ++k) {
    const auto start = Clock::now();
    auto old_pkg = open_workbook_package(old_path, "old");
    auto new_pkg = open_workbook_package(new_path, "new");
    times.push_back(ms_since(start));
    if (!old_pkg || !new_pkg) fail(old_pkg ? new_pkg.error().message().c_str() : old_pkg.error().message().c_str());
    std::uint64_t cells = 0;
    for (const Sheet& s : old_pkg->workbook.sheets) cells += s.grid.cell_count();
    if (cells != expected_cells) fail("opened workbook lost cells");
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

struct Pair {
  SheetPlan plan;
  std::unique_ptr<Grid> old_grid, new_grid;
  double build_ms = 0;
};

// Built once per size and variant: the grids are interned into this
// thread's pool.
Pair& pair_for(std::uint32_t n, bool formulas = false) {
  static std::map<std::pair<std::uint32_t, bool>, std::unique_ptr<Pair>> cache;
  auto& slot = cache[{n, formulas}];
  if (!slot) {
    slot = std::make_unique<Pair>();
    slot->plan = plan_sheets(n);
    PoolBorrow borrow;
    const auto start = Clock::now();
    slot->old_grid = std::make_unique<Grid>(build_grid(slot->plan.old_rows, borrow.pool(), formulas));
    slot->new_grid = std::make_unique<Grid>(build_grid(slot->plan.new_rows, borrow.pool(), formulas));
    slot->build_ms = ms_since(start);
  }
  return *slot;
}

struct DiffRun {
  OpCounts counts;
  std::vector<std::string> warnings;
};

DiffRun diff_once(const Grid& old_grid, const Grid& new_grid, const DiffConfig& config) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  SummarySink sink = new_summary_sink();
  FormulaCache cache;
  std::uint64_t op_count = 0;
  DiffRun run;
  RunLimits controller = new_run_limits(config, nullptr);
  EmitContext ctx{pool, config, &cache, sink, op_count, run.warnings, controller, pool.intern("Data")};
  if (!diff_sheet_grids(ctx, old_grid, new_grid)) fail("diff failed");
  run.counts = sink.totals();
  return run;
}

void BM_SheetGridDiff(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  Pair& pair = pair_for(n);
  const DiffConfig config = DiffConfig::balanced();
  double diff_ms = 0;
  long peak_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long rss_before = status_kb("VmRSS");
    reset_peak_rss();
    state.ResumeTiming();
    const auto start = Clock::now();
    const DiffRun run = diff_once(*pair.old_grid, *pair.new_grid, config);
    diff_ms += ms_since(start);
    state.PauseTiming();
    peak_kb = std::max(peak_kb, status_kb("VmHWM") - rss_before);
    // The 20 + 20 rows, the moved block (as one move or as 50 + 50 rows) and
    // the edited cells, nothing wholesale.
    if (!run.warnings.empty() || run.counts.added < 20 || run.counts.removed < 20 ||
        run.counts.modified + run.counts.moved == 0 || run.counts.added + run.counts.removed > 200 ||
        run.counts.modified > 300) {
      std::fprintf(stderr, "added %llu removed %llu modified %llu moved %llu\n",
                   static_cast<unsigned long long>(run.counts.added),
                   static_cast<unsigned long long>(run.counts.removed),
                   static_cast<unsigned long long>(run.counts.modified),
                   static_cast<unsigned long long>(run.counts.moved));
      fail("unexpected diff result");
    }
    state.counters["added"] = static_cast<double>(run.counts.added);
    state.counters["removed"] = static_cast<double>(run.counts.removed);
    state.counters["modified"] = static_cast<double>(run.counts.modified);
    state.counters["moved"] = static_cast<double>(run.counts.moved);
    state.ResumeTiming();
  }
  diff_ms /= static_cast<double>(state.iterations());
  state.counters["build_ms"] = pair.build_ms;
  state.counters["diff_ms"] = diff_ms;
  state.counters["peak_mb"] = static_cast<double>(peak_kb) / 1024.0;
  if (n == 500000) {
    static double open_ms = 0;
    if (open_ms == 0) {
      const std::string dir = "/tmp/gridlark_bench_" + std::to_string(::getpid());
      const std::string old_path = write_workbook(pair.plan.old_rows, n / 4, dir + "_old.xlsx");
      const std::string new_path = write_workbook(pair.plan.new_rows, n / 4, dir + "_new.xlsx");
      open_ms = time_open_both(old_path, new_path, pair.old_grid->cell_count());
      std::remove(old_path.c_str());
      std::remove(new_path.c_str());
    }
    state.counters["open_ms"] = open_ms;
    state.counters["diff_over_open"] = diff_ms / open_ms;
  }
}
BENCHMARK(BM_SheetGridDiff)->Arg(100000)->Arg(500000)->Arg(1048576)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SheetGridDiffWithFormulas(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const DiffConfig config = DiffConfig::balanced();
  Pair& plain_pair = pair_for(n);
  const OpCounts plain = diff_once(*plain_pair.old_grid, *plain_pair.new_grid, config).counts;
  Pair& pair = pair_for(n, true);
  std::uint64_t input_edits = 0;
  for (const RowSource& row : pair.plan.new_rows) input_edits += is_formula_input(row.edited_col) ? 1 : 0;
  double diff_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const DiffRun run = diff_once(*pair.old_grid, *pair.new_grid, config);
    diff_ms += ms_since(start);
    state.PauseTiming();
    OpCounts expected = plain;
    expected.modified += input_edits;
    if (!run.warnings.empty() || !(run.counts == expected)) {
      std::fprintf(stderr, "added %llu removed %llu modified %llu moved %llu, expected modified %llu\n",
                   static_cast<unsigned long long>(run.counts.added),
                   static_cast<unsigned long long>(run.counts.removed),
                   static_cast<unsigned long long>(run.counts.modified),
                   static_cast<unsigned long long>(run.counts.moved),
                   static_cast<unsigned long long>(expected.modified));
      fail("formula columns changed the diff");
    }
    state.counters["modified"] = static_cast<double>(run.counts.modified);
    state.counters["formula_edits"] = static_cast<double>(input_edits);
    state.ResumeTiming();
  }
  state.counters["diff_ms"] = diff_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SheetGridDiffWithFormulas)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace gridlark
