// Sheets whose rows repeat, or whose order changed, each beside a planted
// pair of the same size (the same rows and columns, every row distinct, the
// same kind of change): the alignment must not cost more on the shape than
// on its planted pair, and must say exactly what changed.
//
// BM_RepeatedValues: N x 1 of the values 1, 2 and 3, 40 cells given new
// values: 40 CellEdited.
// BM_ShuffledEditedTable: 200000 x 10 distinct rows shuffled, 20 cells of
// moved rows edited: the report of the same shuffle without edits and the
// 20 CellEdited.
// BM_SortedRepeatedTable: N x 10 sorted, each row repeated 256 times (the
// runs of equal rows of a sorted table with few distinct records), 20 cells
// edited: 20 CellEdited.
// BM_AlternatingRows: N x 10 of two alternating rows, the first dropped: one
// RowRemoved.
// BM_ReversedColumns: N x 10 distinct rows, the columns reversed: column
// moves alone, no more than one fewer than the columns.
//
// Each family's second argument is 0 for the shape, 1 for its planted pair;
// each run checks its report.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/src/diff/diff_sink.h"
#include "core/src/engine/grid_diff.h"
#include "core/src/formula/formula/formula_cache.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kCols = 10;

// A report in short: one line per grid operation, sorted.
using Summary = std::vector<std::string>;

std::string summary_line(const DiffOp& op) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, RowAdded>) return "RowAdded " + std::to_string(o.row_idx);
        if constexpr (std::is_same_v<T, RowRemoved>) return "RowRemoved " + std::to_string(o.row_idx);
        if constexpr (std::is_same_v<T, CellEdited>) {
          return "CellEdited " + std::to_string(o.addr.row) + "," + std::to_string(o.addr.col);
        }
        if constexpr (std::is_same_v<T, BlockMovedRows>) {
          return "BlockMovedRows " + std::to_string(o.src_start_row) + "+" + std::to_string(o.row_count) + "->" +
                 std::to_string(o.dst_start_row);
        }
        if constexpr (std::is_same_v<T, BlockMovedColumns>) {
          return "BlockMovedColumns " + std::to_string(o.src_start_col) + "+" + std::to_string(o.col_count) + "->" +
                 std::to_string(o.dst_start_col);
        }
        return std::string(diff_op_kind_name(DiffOp{o}));
      },
      op);
}

Summary diff_summary(const Grid& old_grid, const Grid& new_grid, StringPool& pool) {
  const DiffConfig config = DiffConfig::balanced();
  VecSink sink;
  FormulaCache cache;
  std::uint64_t op_count = 0;
  std::vector<std::string> warnings;
  RunLimits controller = new_run_limits(config, nullptr);
  EmitContext ctx{pool, config, &cache, sink, op_count, warnings, controller, pool.intern("Data")};
  if (!diff_sheet_grids(ctx, old_grid, new_grid)) std::abort();
  Summary out;
  for (const DiffOp& op : sink.ops()) out.push_back(summary_line(op));
  std::sort(out.begin(), out.end());
  return out;
}

// A row's cells from its content number: column 0 the number, column 1 one
// of 5000 texts, the rest numbers derived from it.
double cell_number(std::uint64_t id, std::uint32_t col) {
  return static_cast<double>((id * 2654435761ULL + col * 40503ULL) % 1000003ULL) / 100.0;
}

struct Row {
  std::uint64_t id = 0;
  std::int32_t edited_col = -1;
};

Grid table_grid(const std::vector<Row>& rows, std::uint32_t ncols, StringPool& pool,
                const std::vector<std::uint32_t>& col_order = {}) {
  std::vector<Cell> slots;
  slots.reserve(rows.size() * ncols);
  for (const Row& row : rows) {
    for (std::uint32_t at = 0; at < ncols; ++at) {
      const std::uint32_t col = col_order.empty() ? at : col_order[at];
      double x = col == 0 ? static_cast<double>(row.id) : cell_number(row.id, col);
      if (row.edited_col == static_cast<std::int32_t>(col)) x = -x - 1;
      if (col == 1 && ncols > 1 && row.edited_col != 1) {
        slots.emplace_back(CellValue::of_text(pool.intern("item-" + std::to_string(row.id % 5000))), std::nullopt);
      } else {
        slots.emplace_back(CellValue::of_number(x), std::nullopt);
      }
    }
  }
  return Grid::from_dense_slots(static_cast<std::uint32_t>(rows.size()), ncols, std::move(slots));
}

struct Shape {
  Grid old_grid, new_grid;
  Summary expected;
};

// `edits` cells edited at distinct rows chosen by `rng`, each expected as
// one CellEdited.
void edit_rows(std::vector<Row>& rows, std::size_t edits, std::uint32_t ncols, std::mt19937_64& rng,
               Summary& expected) {
  for (std::size_t done = 0; done < edits;) {
    const auto r = static_cast<std::uint32_t>(rng() % rows.size());
    if (rows[r].edited_col >= 0) continue;
    rows[r].edited_col = static_cast<std::int32_t>(ncols == 1 ? 0 : 2 + rng() % (ncols - 2));
    expected.push_back("CellEdited " + std::to_string(r) + "," + std::to_string(rows[r].edited_col));
    ++done;
  }
}

Shape table_shape(const std::vector<Row>& old_rows, const std::vector<Row>& new_rows, std::uint32_t ncols,
                  Summary expected, StringPool& pool) {
  return Shape{table_grid(old_rows, ncols, pool), table_grid(new_rows, ncols, pool), std::move(expected)};
}

// Distinct rows, the same on both sides but for `edits` edited cells.
Shape planted_edits(std::uint32_t nrows, std::uint32_t ncols, std::size_t edits, StringPool& pool) {
  std::vector<Row> rows(nrows);
  for (std::uint32_t r = 0; r < nrows; ++r) rows[r].id = r + 1;
  std::vector<Row> edited = rows;
  std::mt19937_64 rng(52);
  Summary expected;
  edit_rows(edited, edits, ncols, rng, expected);
  return table_shape(rows, edited, ncols, std::move(expected), pool);
}

Shape repeated_values(std::uint32_t nrows, StringPool& pool) {
  std::mt19937_64 rng(7);
  std::vector<Row> rows(nrows);
  for (Row& row : rows) row.id = 1 + rng() % 3;
  std::vector<Row> edited = rows;
  Summary expected;
  edit_rows(edited, 40, 1, rng, expected);
  return table_shape(rows, edited, 1, std::move(expected), pool);
}

Shape sorted_repeated_table(std::uint32_t nrows, StringPool& pool) {
  std::vector<Row> rows(nrows);
  for (std::uint32_t r = 0; r < nrows; ++r) rows[r].id = r / 256 + 1;
  std::vector<Row> edited = rows;
  std::mt19937_64 rng(11);
  Summary expected;
  edit_rows(edited, 20, kCols, rng, expected);
  return table_shape(rows, edited, kCols, std::move(expected), pool);
}

// The first of `nrows` rows of `distinct` contents, repeating, removed.
Shape first_row_removed(std::uint32_t nrows, std::uint32_t distinct, StringPool& pool) {
  std::vector<Row> rows(nrows);
  for (std::uint32_t r = 0; r < nrows; ++r) rows[r].id = r % distinct + 1;
  const std::vector<Row> kept(rows.begin() + 1, rows.end());
  return table_shape(rows, kept, kCols, {"RowRemoved 0"}, pool);
}

// The shuffle's own report (its moves) is made once, unedited, and the
// edits are expected on top of it.
Shape shuffled_edited_table(std::uint32_t nrows, StringPool& pool) {
  std::vector<Row> rows(nrows);
  for (std::uint32_t r = 0; r < nrows; ++r) rows[r].id = r + 1;
  std::vector<Row> shuffled = rows;
  std::mt19937_64 rng(38);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  const Grid old_grid = table_grid(rows, kCols, pool);
  Summary expected = diff_summary(old_grid, table_grid(shuffled, kCols, pool), pool);
  edit_rows(shuffled, 20, kCols, rng, expected);
  return table_shape(rows, shuffled, kCols, std::move(expected), pool);
}

Shape reversed_columns(std::uint32_t nrows, StringPool& pool) {
  std::vector<Row> rows(nrows);
  for (std::uint32_t r = 0; r < nrows; ++r) rows[r].id = r + 1;
  std::vector<std::uint32_t> reversed(kCols);
  for (std::uint32_t c = 0; c < kCols; ++c) reversed[c] = kCols - 1 - c;
  return Shape{table_grid(rows, kCols, pool), table_grid(rows, kCols, pool, reversed), {}};
}

bool columns_moved_alone(const Summary& got) {
  if (got.empty() || got.size() >= kCols) return false;
  return std::all_of(got.begin(), got.end(), [](const std::string& line) { return line.starts_with("BlockMovedColumns"); });
}

void run_shape(benchmark::State& state, const std::function<Shape(std::uint32_t, StringPool&)>& make_shape,
               const std::function<Shape(std::uint32_t, StringPool&)>& make_planted,
               const std::function<bool(const Summary&)>& accept = nullptr) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Shape shape = state.range(1) == 0 ? make_shape(nrows, pool) : make_planted(nrows, pool);
  Summary got;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) got = diff_summary(shape.old_grid, shape.new_grid, pool);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  Summary expected = shape.expected;
  std::sort(expected.begin(), expected.end());
  const bool ok = accept && state.range(1) == 0 ? accept(got) : got == expected;
  state.counters["ops"] = static_cast<double>(got.size());
  const char* name = state.range(1) == 0 ? "shape" : "planted pair";
  if (!ok) {
    std::fprintf(stderr, "%s: %zu operations, %zu expected (%.0f ms); first differing:\n", name, got.size(),
                 expected.size(), ms);
    std::size_t shown = 0;
    for (std::size_t k = 0; k < std::max(got.size(), expected.size()) && shown < 8; ++k) {
      const std::string g = k < got.size() ? got[k] : "-", e = k < expected.size() ? expected[k] : "-";
      if (g != e) std::fprintf(stderr, "  got %s, expected %s\n", g.c_str(), e.c_str()), ++shown;
    }
    state.SkipWithError("wrong report");
  }
}

void BM_RepeatedValues(benchmark::State& state) {
  run_shape(state, repeated_values, [](std::uint32_t n, StringPool& pool) { return planted_edits(n, 1, 40, pool); });
}
BENCHMARK(BM_RepeatedValues)
    ->ArgsProduct({{16384, 65536, 1048576}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ShuffledEditedTable(benchmark::State& state) {
  run_shape(state, shuffled_edited_table,
            [](std::uint32_t n, StringPool& pool) { return planted_edits(n, kCols, 20, pool); });
}
BENCHMARK(BM_ShuffledEditedTable)
    ->ArgsProduct({{20000, 200000}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SortedRepeatedTable(benchmark::State& state) {
  run_shape(state, sorted_repeated_table,
            [](std::uint32_t n, StringPool& pool) { return planted_edits(n, kCols, 20, pool); });
}
BENCHMARK(BM_SortedRepeatedTable)
    ->ArgsProduct({{16384, 65536, 1048576}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AlternatingRows(benchmark::State& state) {
  run_shape(
      state, [](std::uint32_t n, StringPool& pool) { return first_row_removed(n, 2, pool); },
      [](std::uint32_t n, StringPool& pool) { return first_row_removed(n, n, pool); });
}
BENCHMARK(BM_AlternatingRows)
    ->ArgsProduct({{2000, 20000, 100000}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReversedColumns(benchmark::State& state) {
  run_shape(
      state, reversed_columns, [](std::uint32_t n, StringPool& pool) { return planted_edits(n, kCols, 20, pool); },
      columns_moved_alone);
}
BENCHMARK(BM_ReversedColumns)
    ->ArgsProduct({{2000, 20000, 100000}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace gridlark
