// Sheets whose rows repeat, or whose order changed, each beside a planted
// pair of the same size (the same rows and columns, every row distinct, 20
// rows inserted, 20 deleted, 50 moved and 100 cells edited, as in the large
// workbook tests) that goes through the same row alignment: a shape must
// not cost much more than its planted pair, and must say exactly what
// changed.
//
// BM_RepeatedValues: N x 1 of the values 1, 2 and 3, 40 cells given new
// values: 40 CellEdited.
// BM_ShuffledEditedTable: 200000 x 10 distinct rows shuffled, a cell edited
// in 20 rows: the report of the same shuffle without edits and 20
// CellEdited.
// BM_SortedRepeatedTable: N x 10 sorted, each row repeated 256 times (the
// runs of equal rows of a sorted table of few distinct records), 20 cells
// edited: 20 CellEdited.
// BM_AlternatingRows: N x 10 of two alternating rows, the first removed: one
// RowRemoved.
// BM_ReversedColumns: N x 10 distinct rows, the columns reversed: column A
// stays and the other nine move, one BlockMovedColumns each.
// BM_RepeatedBlockMoved: N x 10 of a block of 20 rows repeated, a window of
// 20 rows starting in the middle of a repeat moved down by 7: one
// BlockMovedRows of 7 rows, the fewest that say it.
//
// Each family's second argument is 0 for the shape, 1 for its planted pair;
// each run checks its report.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/src/diff/diff_sink.h"
#include "core/src/engine/grid_diff.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/testing/planted_workbooks.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kCols = 10;

// A report in short: one line per grid operation, sorted, in the form of
// the planted pairs' expected operations.
using Summary = std::vector<std::string>;

std::string cell_name(std::uint32_t row, std::uint32_t col) {
  return std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1);
}

std::string summary_line(const DiffOp& op) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, RowAdded>) return "RowAdded " + std::to_string(o.row_idx);
        if constexpr (std::is_same_v<T, RowRemoved>) return "RowRemoved " + std::to_string(o.row_idx);
        if constexpr (std::is_same_v<T, CellEdited>) return "CellEdited " + cell_name(o.addr.row, o.addr.col);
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

std::vector<DiffOp> diff_ops(const Grid& old_grid, const Grid& new_grid, StringPool& pool) {
  const DiffConfig config = DiffConfig::balanced();
  VecSink sink;
  FormulaCache cache;
  std::uint64_t op_count = 0;
  std::vector<std::string> warnings;
  RunLimits controller = new_run_limits(config, nullptr);
  EmitContext ctx{pool, config, &cache, sink, op_count, warnings, controller, pool.intern("Data")};
  if (!diff_sheet_grids(ctx, old_grid, new_grid)) std::abort();
  return sink.take_ops();
}

Summary summary_of(const std::vector<DiffOp>& ops) {
  Summary out;
  for (const DiffOp& op : ops) out.push_back(summary_line(op));
  std::sort(out.begin(), out.end());
  return out;
}

Summary diff_summary(const Grid& old_grid, const Grid& new_grid, StringPool& pool) {
  return summary_of(diff_ops(old_grid, new_grid, pool));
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
    expected.push_back("CellEdited " + cell_name(r, static_cast<std::uint32_t>(rows[r].edited_col)));
    ++done;
  }
}

Shape table_shape(const std::vector<Row>& old_rows, const std::vector<Row>& new_rows, std::uint32_t ncols,
                  Summary expected, StringPool& pool) {
  return Shape{table_grid(old_rows, ncols, pool), table_grid(new_rows, ncols, pool), std::move(expected)};
}

// The report of a planted pair one column wide. There every row is one
// cell, so the rows left unpaired between the same two rows kept in order
// (the edited rows, and rows removed and added there) pair from the top,
// each pair one cell edited at the new row, and the surplus is removed or
// added; the moved block stays one move.
Summary one_column_report(const testing::PlantedPair& planted) {
  Summary out;
  std::unordered_set<std::uint64_t> moved;
  for (const std::string& op : planted.expected_ops) {
    unsigned src = 0, count = 0, dst = 0;
    if (std::sscanf(op.c_str(), "BlockMovedRows %u+%u->%u", &src, &count, &dst) != 3) continue;
    out.push_back(op);
    for (unsigned k = 0; k < count; ++k) moved.insert(planted.old_ids[src + k]);
  }
  const std::unordered_set<std::uint64_t> old_ids(planted.old_ids.begin(), planted.old_ids.end());
  const std::unordered_set<std::uint64_t> new_ids(planted.new_ids.begin(), planted.new_ids.end());
  auto kept = [&](std::uint64_t id) {
    return old_ids.contains(id) && new_ids.contains(id) && !moved.contains(id) && !planted.edited.contains(id);
  };
  // By the kept row above them (0 at the top): the unpaired rows' positions.
  std::map<std::uint64_t, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> stretches;
  auto gather = [&](const std::vector<std::uint64_t>& ids, bool old_side) {
    std::uint64_t above = 0;
    for (std::size_t r = 0; r < ids.size(); ++r) {
      if (kept(ids[r])) {
        above = ids[r];
      } else if (!moved.contains(ids[r])) {
        auto& stretch = stretches[above];
        (old_side ? stretch.first : stretch.second).push_back(r);
      }
    }
  };
  gather(planted.old_ids, true);
  gather(planted.new_ids, false);
  for (const auto& [above, stretch] : stretches) {
    const auto& [old_rows, new_rows] = stretch;
    for (std::size_t k = 0; k < std::max(old_rows.size(), new_rows.size()); ++k) {
      if (k >= new_rows.size()) {
        out.push_back("RowRemoved " + std::to_string(old_rows[k]));
      } else if (k >= old_rows.size()) {
        out.push_back("RowAdded " + std::to_string(new_rows[k]));
      } else {
        out.push_back("CellEdited " + cell_name(static_cast<std::uint32_t>(new_rows[k]), 0));
      }
    }
  }
  return out;
}

// Distinct rows with the planted changes of the large-workbook tests (rows
// inserted, deleted and moved, cells edited): a pair of the same size that
// goes through the whole row alignment.
// The planted changes need 8192 rows; a smaller shape's pair has those.
Shape planted_pair(std::uint32_t nrows, std::uint32_t ncols, StringPool& pool) {
  const testing::PlantedPair planted = testing::plant_changes(std::max<std::uint32_t>(nrows, 8192));
  std::vector<Row> old_rows, new_rows;
  for (std::uint64_t id : planted.old_ids) old_rows.push_back(Row{id, -1});
  Summary expected;
  for (const std::string& op : planted.expected_ops) {
    if (!op.starts_with("CellEdited")) expected.push_back(op);
  }
  for (std::size_t r = 0; r < planted.new_ids.size(); ++r) {
    Row row{planted.new_ids[r], -1};
    if (auto it = planted.edited.find(row.id); it != planted.edited.end()) {
      row.edited_col = static_cast<std::int32_t>(std::min(it->second, ncols - 1));
      expected.push_back("CellEdited " + cell_name(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(row.edited_col)));
    }
    new_rows.push_back(row);
  }
  if (ncols == 1) expected = one_column_report(planted);
  return table_shape(old_rows, new_rows, ncols, std::move(expected), pool);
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

// Two rows alternating, the first removed.
Shape alternating_rows(std::uint32_t nrows, StringPool& pool) {
  std::vector<Row> rows(nrows);
  for (std::uint32_t r = 0; r < nrows; ++r) rows[r].id = r % 2 + 1;
  const std::vector<Row> kept(rows.begin() + 1, rows.end());
  return table_shape(rows, kept, kCols, {"RowRemoved 0"}, pool);
}

// The shuffle's own report (its moves) is made once, unedited; each row
// edited after it, moved or not, adds its CellEdited and changes nothing
// else.
Shape shuffled_edited_table(std::uint32_t nrows, StringPool& pool) {
  std::vector<Row> rows(nrows);
  for (std::uint32_t r = 0; r < nrows; ++r) rows[r].id = r + 1;
  std::vector<Row> shuffled = rows;
  std::mt19937_64 rng(38);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  Summary expected = diff_summary(table_grid(rows, kCols, pool), table_grid(shuffled, kCols, pool), pool);
  edit_rows(shuffled, 20, kCols, rng, expected);
  return table_shape(rows, shuffled, kCols, std::move(expected), pool);
}

Shape reversed_columns(std::uint32_t nrows, StringPool& pool) {
  std::vector<Row> rows(nrows);
  for (std::uint32_t r = 0; r < nrows; ++r) rows[r].id = r + 1;
  std::vector<std::uint32_t> reversed(kCols);
  for (std::uint32_t c = 0; c < kCols; ++c) reversed[c] = kCols - 1 - c;
  Summary expected;
  for (std::uint32_t c = 1; c < kCols; ++c) {
    expected.push_back("BlockMovedColumns " + std::to_string(c) + "+1->" + std::to_string(kCols - 1 - c));
  }
  return Shape{table_grid(rows, kCols, pool), table_grid(rows, kCols, pool, reversed), std::move(expected)};
}

Shape repeated_block_moved(std::uint32_t nrows, StringPool& pool) {
  constexpr std::uint32_t kPeriod = 20, kDistance = 7;
  std::vector<Row> rows(nrows);
  for (std::uint32_t r = 0; r < nrows; ++r) rows[r].id = r % kPeriod + 1;
  const std::uint32_t from = nrows / 2 / kPeriod * kPeriod + 5;
  std::vector<Row> moved = rows;
  std::rotate(moved.begin() + from, moved.begin() + from + kPeriod, moved.begin() + from + kPeriod + kDistance);
  Summary expected{"BlockMovedRows " + std::to_string(from + kPeriod) + "+" + std::to_string(kDistance) + "->" +
                   std::to_string(from + kDistance)};
  return table_shape(rows, moved, kCols, std::move(expected), pool);
}

void run_shape(benchmark::State& state, const std::function<Shape(std::uint32_t, StringPool&)>& make_shape,
               const std::function<Shape(std::uint32_t, StringPool&)>& make_planted) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Shape shape = state.range(1) == 0 ? make_shape(nrows, pool) : make_planted(nrows, pool);
  // The diff alone is timed: the report's summary, sorted texts of up to
  // 200000 operations, is the check, made once from the last run.
  std::vector<DiffOp> ops;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ops = diff_ops(shape.old_grid, shape.new_grid, pool);
    benchmark::DoNotOptimize(ops.data());
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const Summary got = summary_of(ops);
  Summary expected = shape.expected;
  std::sort(expected.begin(), expected.end());
  const bool ok = got == expected;
  state.counters["ops"] = static_cast<double>(got.size());
  const char* name = state.range(1) == 0 ? "shape" : "planted pair";
  if (!ok) {
    std::fprintf(stderr, "%s: %zu operations, %zu expected (%.0f ms); unexpected and missing operations:\n", name, got.size(),
                 expected.size(), ms);
    Summary extra, missing;
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
    for (std::size_t k = 0; k < 8 && k < extra.size(); ++k) std::fprintf(stderr, "  unexpected %s\n", extra[k].c_str());
    for (std::size_t k = 0; k < 8 && k < missing.size(); ++k) std::fprintf(stderr, "  missing %s\n", missing[k].c_str());
    state.SkipWithError("wrong report");
  }
}

void BM_RepeatedValues(benchmark::State& state) {
  run_shape(state, repeated_values, [](std::uint32_t n, StringPool& pool) { return planted_pair(n, 1, pool); });
}
BENCHMARK(BM_RepeatedValues)
    ->ArgsProduct({{16384, 1048576}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ShuffledEditedTable(benchmark::State& state) {
  run_shape(state, shuffled_edited_table,
            [](std::uint32_t n, StringPool& pool) { return planted_pair(n, kCols, pool); });
}
BENCHMARK(BM_ShuffledEditedTable)
    ->ArgsProduct({{20000, 200000}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SortedRepeatedTable(benchmark::State& state) {
  run_shape(state, sorted_repeated_table,
            [](std::uint32_t n, StringPool& pool) { return planted_pair(n, kCols, pool); });
}
BENCHMARK(BM_SortedRepeatedTable)
    ->ArgsProduct({{16384, 1048576}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AlternatingRows(benchmark::State& state) {
  run_shape(
      state, alternating_rows, [](std::uint32_t n, StringPool& pool) { return planted_pair(n, kCols, pool); });
}
BENCHMARK(BM_AlternatingRows)
    ->ArgsProduct({{8192, 100000}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReversedColumns(benchmark::State& state) {
  run_shape(state, reversed_columns, [](std::uint32_t n, StringPool& pool) { return planted_pair(n, kCols, pool); });
}
BENCHMARK(BM_ReversedColumns)
    ->ArgsProduct({{4000, 100000}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RepeatedBlockMoved(benchmark::State& state) {
  run_shape(state, repeated_block_moved,
            [](std::uint32_t n, StringPool& pool) { return planted_pair(n, kCols, pool); });
}
BENCHMARK(BM_RepeatedBlockMoved)
    ->ArgsProduct({{8000, 100000}, {0, 1}})
    ->ArgNames({"rows", "planted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace gridlark
