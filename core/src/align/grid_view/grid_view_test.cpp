#include "core/src/align/grid_view/grid_view.h"
#include "core/src/align/grid_view/line_signatures.h"

#include <tbb/global_control.h>

#include <gtest/gtest.h>

#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

using FC = FrequencyClass;

Cell number(double x) { return Cell(CellValue::of_number(x), std::nullopt); }

// A sparse grid of nrows x ncols holding `cells` numbered cells spread over
// the rows (row r, columns 0..), so the counts are easy to reach exactly.
Grid spread_grid(std::uint32_t nrows, std::uint32_t ncols, std::uint64_t cells) {
  Grid grid(nrows, ncols);
  for (std::uint64_t k = 0; k < cells; ++k) {
    const auto row = static_cast<std::uint32_t>(k % nrows);
    const auto col = static_cast<std::uint32_t>(k / nrows);
    grid.insert_cell(row, col, number(static_cast<double>(k % 97)));
  }
  return grid;
}

// A row's cells as its iterator yields them.
std::vector<ViewCell> listed(RowCellsRef cells) { return {cells.begin(), cells.end()}; }

// Same cells, compared by content: the views may read different grids.
void expect_same_view(const GridView& a, const GridView& b) {
  ASSERT_EQ(a.row_cells.size(), b.row_cells.size());
  for (std::size_t row = 0; row < a.row_cells.size(); ++row) {
    SCOPED_TRACE(row);
    const std::vector<ViewCell> a_cells = listed(a.row_cells[row]);
    const std::vector<ViewCell> b_cells = listed(b.row_cells[row]);
    EXPECT_EQ(a.row_cells[row].size(), a_cells.size());
    ASSERT_EQ(a_cells.size(), b_cells.size());
    EXPECT_EQ(b.row_cells[row].size(), b_cells.size());
    for (std::size_t k = 0; k < a_cells.size(); ++k) {
      EXPECT_EQ(a_cells[k].col, b_cells[k].col);
      EXPECT_EQ(*a_cells[k].cell, *b_cells[k].cell);
    }
  }
  EXPECT_EQ(a.row_meta, b.row_meta);
  EXPECT_EQ(a.col_meta, b.col_meta);
  EXPECT_EQ(a.holds_formulas, b.holds_formulas);
}

TEST(GridView, EmptyShapes) {
  const DiffConfig config = DiffConfig::balanced();
  const Grid no_rows(0, 5);
  const GridView a = build_grid_view(no_rows, config);
  EXPECT_EQ(a.row_cells.size(), 0u);
  EXPECT_TRUE(a.row_meta.empty());
  EXPECT_EQ(a.col_meta.size(), 5u);

  const Grid no_cols(3, 0);
  const GridView b = build_grid_view(no_cols, config);
  EXPECT_TRUE(b.col_meta.empty());
  ASSERT_EQ(b.row_meta.size(), 3u);
  for (const RowMeta& m : b.row_meta) {
    EXPECT_EQ(m.frequency_class, FC::LowInfo);
    EXPECT_TRUE(m.low_info);
    EXPECT_EQ(m.signature, empty_signature());
  }
}

TEST(GridView, SingleCellRowsStartLowInfoByContent) {
  PoolBorrow borrow;
  const StringId empty_text = 0;
  const StringId some_text = borrow.pool().intern("x");
  const StringId formula = borrow.pool().intern("=A1");
  struct Case {
    const char* name;
    Cell cell;
    FC at_threshold_one;  // low_info_threshold 1: content decides
  };
  const Case cases[] = {
      {"empty_text", Cell(CellValue::of_text(empty_text), std::nullopt), FC::LowInfo},
      {"explicit_blank", Cell(CellValue::blank(), std::nullopt), FC::LowInfo},
      {"text", Cell(CellValue::of_text(some_text), std::nullopt), FC::Unique},
      {"number", number(4), FC::Unique},
      {"formula_with_blank_value", Cell(CellValue::blank(), formula), FC::Unique},
      {"formula_without_value", Cell(std::nullopt, formula), FC::Unique},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(2, 3);
    grid.insert_cell(0, 2, c.cell);
    grid.insert_cell(1, 0, number(1));
    grid.insert_cell(1, 1, number(2));
    DiffConfig config = DiffConfig::balanced();
    config.low_info_threshold = 1;
    EXPECT_EQ(build_grid_view(grid, config).row_meta[0].frequency_class, c.at_threshold_one);
    // The presets' threshold 2 makes every single-cell row LowInfo.
    const GridView preset = build_grid_view(grid, DiffConfig::balanced());
    EXPECT_EQ(preset.row_meta[0].frequency_class, FC::LowInfo);
    EXPECT_EQ(preset.row_meta[0].first_non_blank, 2);
    EXPECT_EQ(preset.row_meta[1].frequency_class, FC::Unique);
  }
}

TEST(GridView, CountsAndPositionsSaturate) {
  Grid wide(2, 70001);
  for (std::uint32_t col = 0; col < 70000; ++col) wide.insert_cell(0, col + 1, number(col));
  const GridView w = build_grid_view(wide, DiffConfig::balanced());
  EXPECT_EQ(w.row_meta[0].non_blank_count, 65535);
  EXPECT_EQ(w.row_meta[0].first_non_blank, 1);
  EXPECT_EQ(w.row_cells[0].size(), 70000u);
  EXPECT_EQ(w.row_meta[0].signature, wide.row_sig(0));

  Grid tall(70001, 2);
  tall.insert_cell(70000, 1, number(1));
  const GridView t = build_grid_view(tall, DiffConfig::balanced());
  EXPECT_EQ(t.col_meta[1].first_non_blank, 65535);
  EXPECT_EQ(t.col_meta[1].non_blank_count, 1);
  EXPECT_EQ(t.col_meta[0].first_non_blank, 0);
  EXPECT_EQ(t.col_meta[0].non_blank_count, 0);
}

// Sparse and dense storage of the same cells, and the grid's own signature
// functions, agree on every record.
TEST(GridView, SparseAndDenseAgree) {
  PoolBorrow borrow;
  const StringId text = borrow.pool().intern("t");
  // Row 1 is long enough that its bytes pass through the hash in chunks.
  Grid sparse(5, 64);
  Grid dense = Grid::dense(5, 64);
  for (std::uint32_t col = 0; col < 64; ++col) {
    sparse.insert_cell(1, col, number(col * 1.5));
    dense.insert_cell(1, col, number(col * 1.5));
  }
  const std::tuple<std::uint32_t, std::uint32_t, Cell> cells[] = {
      {0, 3, number(1)}, {0, 0, number(2.5)}, {2, 1, Cell(CellValue::of_text(text), std::nullopt)},
      {2, 2, Cell(CellValue::of_bool(true), text)}, {4, 0, number(1)}, {4, 3, number(2.5)}};
  for (const auto& [row, col, cell] : cells) {
    sparse.insert_cell(row, col, cell);
    dense.insert_cell(row, col, cell);
  }
  ASSERT_FALSE(sparse.is_dense());
  ASSERT_TRUE(dense.is_dense());
  const DiffConfig config = DiffConfig::balanced();
  const GridView a = build_grid_view(sparse, config);
  const GridView b = build_grid_view(dense, config);
  expect_same_view(a, b);
  EXPECT_TRUE(a.holds_formulas);
  for (std::uint32_t row = 0; row < 5; ++row) EXPECT_EQ(a.row_meta[row].signature, sparse.row_sig(row));
  for (std::uint32_t col = 0; col < 64; ++col) EXPECT_EQ(a.col_meta[col].signature, sparse.col_sig(col));
  const std::vector<ViewCell> sorted = listed(a.row_cells[0]);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].col, 0u);  // sorted by column
  EXPECT_EQ(sorted[1].col, 3u);
}

// A dense view reads its rows from the slots: gaps at either end and in the
// middle are skipped, an empty row yields nothing, and every cell is the
// grid's own.
TEST(GridView, DenseRowsReadTheSlotsInPlace) {
  Grid grid = Grid::dense(3, 6);
  for (std::uint32_t col : {1u, 2u, 4u}) grid.put_cell(0, col, number(col));
  for (std::uint32_t col = 0; col < 6; ++col) grid.put_cell(2, col, number(col));
  ASSERT_TRUE(grid.is_dense());
  const GridView view = build_grid_view(grid, DiffConfig::balanced());
  ASSERT_EQ(view.row_cells.size(), 3u);
  const std::vector<std::vector<std::uint32_t>> expected = {{1, 2, 4}, {}, {0, 1, 2, 3, 4, 5}};
  for (std::uint32_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const RowCellsRef cells = view.row_cells[row];
    EXPECT_EQ(cells.size(), expected[row].size());
    EXPECT_EQ(cells.empty(), expected[row].empty());
    const std::vector<ViewCell> got = listed(cells);
    ASSERT_EQ(got.size(), expected[row].size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].col, expected[row][k]);
      EXPECT_EQ(got[k].cell, grid.get_cell(row, expected[row][k]));
    }
    if (!cells.empty()) {
      EXPECT_EQ(cells.front().col, expected[row].front());
    }
  }
}

TEST(GridView, ParallelThresholds) {
  DiffConfig config = DiffConfig::balanced();
  struct Case {
    const char* name;
    std::uint32_t nrows, ncols;
    std::uint64_t cells;
    bool rows, cols;
  };
  const Case cases[] = {
      {"one_cell_short", 2048, 1000, 199999, false, false},
      {"at_both_bounds", 2048, 1000, 200000, true, true},
      {"too_few_rows", 2047, 1000, 200000, false, true},
      {"too_few_cols", 100000, 7, 200000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid grid = spread_grid(c.nrows, c.ncols, c.cells);
    ASSERT_FALSE(grid.is_dense());
    const GridViewPlan plan = plan_grid_view(grid, config);
    EXPECT_EQ(plan.parallel_rows, c.rows);
    EXPECT_EQ(plan.parallel_cols, c.cols);
  }
}

TEST(GridView, MemoryBudgetSwitchesColumnsToStreaming) {
  const Grid grid = spread_grid(4096, 1000, 200000);
  DiffConfig config = DiffConfig::balanced();
  const GridView parallel = build_grid_view(grid, config);
  for (std::uint32_t col : {0u, 1u, 48u, 999u}) EXPECT_EQ(parallel.col_meta[col].signature, grid.col_sig(col));
  const std::uint64_t estimate = plan_grid_view(grid, config).estimate_bytes;
  // The smallest budget that still allows the parallel columns.
  const auto mb = static_cast<std::uint32_t>(5 * estimate / 4194304 + 1);
  config.max_memory_mb = mb;
  EXPECT_TRUE(plan_grid_view(grid, config).parallel_cols);
  config.max_memory_mb = mb - 1;
  EXPECT_FALSE(plan_grid_view(grid, config).parallel_cols);
  expect_same_view(parallel, build_grid_view(grid, config));
}

// A sparse view rounds each number once, for its row, and its column takes
// the rounded bits kept: numbers whose rounding changes their bits, some
// with formulas, give the grid's own signatures through the parallel and
// the streaming columns, under a memory budget that keeps nothing, and with
// the rows' signatures handed in.
TEST(GridView, SparseColumnsTakeTheNumbersTheirRowsRounded) {
  DiffConfig budget = DiffConfig::balanced();
  budget.max_memory_mb = 1;
  const struct {
    const char* name;
    std::uint64_t cells;
    DiffConfig config;
    bool parallel_cols;
  } cases[] = {{"parallel columns", 200000, DiffConfig::balanced(), true},
               {"streaming columns", 150000, DiffConfig::balanced(), false},
               {"streaming under a budget", 200000, budget, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(4096, 1000);
    for (std::uint64_t k = 0; k < c.cells; ++k) {
      const auto row = static_cast<std::uint32_t>(k % 4096);
      const auto col = static_cast<std::uint32_t>(k / 4096);
      const double x = static_cast<double>(k) * 0.1 + 1.0 / 3.0;  // 0.30000000000000004 and the like
      grid.insert_cell(row, col, Cell(CellValue::of_number(x), k % 5 == 0 ? std::optional<StringId>(1) : std::nullopt));
    }
    ASSERT_FALSE(grid.is_dense());
    ASSERT_EQ(plan_grid_view(grid, c.config).parallel_cols, c.parallel_cols);
    std::vector<u128> rows(grid.nrows());
    for (std::uint32_t row = 0; row < grid.nrows(); ++row) rows[row] = grid.row_sig(row);
    for (const std::span<const u128> known : {std::span<const u128>(), std::span<const u128>(rows)}) {
      const GridView view = build_grid_view(grid, c.config, known);
      for (std::uint32_t row = 0; row < grid.nrows(); ++row) ASSERT_EQ(view.row_meta[row].signature, rows[row]);
      for (std::uint32_t col = 0; col < grid.ncols(); ++col) EXPECT_EQ(view.col_meta[col].signature, grid.col_sig(col));
    }
  }
}

// The parallel build is a pure function of the grid: one thread and eight
// give the same view, for sparse storage and for dense storage of several
// row blocks; and the dense view is the sparse view of the same cells.
TEST(GridView, SameViewWithOneAndEightThreads) {
  Grid sparse = spread_grid(3000, 1000, 250000);
  // Some repeated rows so that classification has Rare and Common classes.
  for (std::uint32_t row = 0; row < 40; ++row) {
    for (std::uint32_t col = 0; col < 3; ++col) sparse.insert_cell(row, col, number(row % 4 + col));
  }
  // Gaps, repeated rows and a long row hashed in chunks, over 5 row blocks.
  Grid dense = Grid::dense(5000, 70);
  Grid dense_as_sparse(5000, 70);
  for (std::uint32_t row = 0; row < 5000; ++row) {
    for (std::uint32_t col = 0; col < 70; ++col) {
      if ((row * 7 + col) % 5 == 0 && row != 4321) continue;
      const Cell cell = number(static_cast<double>((row % 50) * 100 + col));
      dense.put_cell(row, col, cell);
      dense_as_sparse.put_cell(row, col, cell);
    }
  }
  const DiffConfig config = DiffConfig::balanced();
  ASSERT_FALSE(sparse.is_dense());
  ASSERT_TRUE(plan_grid_view(sparse, config).parallel_rows);
  ASSERT_TRUE(dense.is_dense());
  ASSERT_FALSE(dense_as_sparse.is_dense());
  for (const Grid* grid : {&sparse, &dense}) {
    SCOPED_TRACE(grid->is_dense() ? "dense" : "sparse");
    GridView one = [&] {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      return build_grid_view(*grid, config);
    }();
    GridView eight = [&] {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
      return build_grid_view(*grid, config);
    }();
    expect_same_view(one, eight);
  }
  expect_same_view(build_grid_view(dense, config), build_grid_view(dense_as_sparse, config));
}

// A view holds formulas when any one cell does, wherever it stands: the
// last cell of a dense grid hashed in blocks on the pool, or a sparse one.
TEST(GridView, HoldsFormulasWhereOneCellDoes) {
  PoolBorrow borrow;
  const StringId formula = borrow.pool().intern("=A1");
  struct Case {
    const char* name;
    bool dense;
    bool with_formula;
  };
  constexpr Case kCases[] = {
      {"dense_last_cell", true, true}, {"dense_none", true, false},
      {"sparse_last_cell", false, true}, {"sparse_none", false, false}};
  const DiffConfig config = DiffConfig::balanced();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Grid grid = c.dense ? Grid::dense(10000, 10) : Grid(10000, 10);
    for (std::uint32_t row = 0; row < 10000; ++row) {
      for (std::uint32_t col = 0; col < (c.dense ? 10u : 1u); ++col) grid.put_cell(row, col, number(row * 10.0 + col));
    }
    if (c.with_formula) grid.put_cell(9999, 9, Cell(CellValue::of_number(1), formula));
    ASSERT_EQ(grid.is_dense(), c.dense);
    EXPECT_EQ(build_grid_view(grid, config).holds_formulas, c.with_formula);
    if (c.dense) {
      EXPECT_EQ(dense_line_signatures(grid).holds_formulas, c.with_formula);
    }
  }
}

// Signatures and counts handed in (as the fast path's one pass gives them)
// make the view that hashing them gives; row signatures alone are not taken.
TEST(GridView, DenseViewTakesKnownSignatures) {
  Grid dense = Grid::dense(300, 12);
  for (std::uint32_t row = 0; row < 300; ++row) {
    for (std::uint32_t col = 0; col < 12; ++col) {
      if ((row + col) % 7 != 0) dense.put_cell(row, col, number(static_cast<double>((row % 30) * 10 + col)));
    }
  }
  const DiffConfig config = DiffConfig::balanced();
  const GridView hashed = build_grid_view(dense, config);
  expect_same_view(build_grid_view(dense, config, dense_line_signatures(dense)), hashed);
  const std::vector<u128> wrong_rows(300, u128{7});
  expect_same_view(build_grid_view(dense, config, wrong_rows), hashed);
}

}  // namespace
}  // namespace gridlark
