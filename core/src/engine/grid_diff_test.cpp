#include "core/src/engine/grid_diff.h"

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"
#include "core/src/testing/emit_harness.h"
#include "core/src/testing/route_recorder.h"

namespace gridlark {
namespace {

class CountingProgress final : public ProgressCallback {
 public:
  void on_progress(std::string_view phase, float fraction) override {
    ++reports;
    // Consecutive repeats (a phase's 0 reported twice) kept once.
    if (seen.empty() || seen.back() != std::pair<std::string, float>(phase, fraction)) seen.emplace_back(phase, fraction);
  }
  int reports = 0;
  std::vector<std::pair<std::string, float>> seen;
};

struct PoolAndProgress {
  StringPool pool;
  CountingProgress progress;
};

// One diff call's state around a VecSink, for the sheet "Data".
struct SheetRun : PoolAndProgress, testing::EmitHarness {
  explicit SheetRun(DiffConfig c) : EmitHarness(pool, std::move(c), &progress), sheet(pool.intern("Data")) {
    ctx.sheet = sheet;
  }
  // Each diff from the call's context, as the workbook diff gives each pair.
  std::expected<void, DiffError> diff(const Grid& old_grid, const Grid& new_grid) {
    EmitContext pair = ctx;
    return diff_sheet_grids(pair, old_grid, new_grid);
  }
  StringId sheet;
};

Grid numbered(std::uint32_t rows, std::uint32_t cols) {
  Grid grid(rows, cols);
  for (std::uint32_t row = 0; row < rows; ++row) {
    grid.put_cell(row, 0, Cell(CellValue::of_number(row), std::nullopt));
  }
  return grid;
}

TEST(DiffSheetGrids, NothingForEmptyOrIdenticalPairs) {
  struct Case {
    const char* name;
    Grid old_grid, new_grid;
  };
  const Case cases[] = {
      {"no_rows_different_widths", Grid(0, 3), Grid(0, 7)},
      {"identical_cells", numbered(30, 4), numbered(30, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRun run(DiffConfig::balanced());
    ASSERT_TRUE(run.diff(c.old_grid, c.new_grid).has_value());
    EXPECT_TRUE(run.sink.ops().empty());
    EXPECT_TRUE(run.warnings.empty());
    EXPECT_EQ(run.progress.reports, 0);
  }
}

// The driver's rules before any alignment, each named in the trace once per
// pair, also where nothing is reported.
TEST(DiffSheetGrids, EarlyRulesAreTraced) {
  Grid unrelated(6000, 1);
  for (std::uint32_t row = 0; row < 6000; ++row) {
    unrelated.put_cell(row, 0, Cell(CellValue::of_number(-1.0 - row), std::nullopt));
  }
  struct Case {
    const char* name;
    Grid old_grid, new_grid;
    const char* rule;
    std::size_t ops;
  };
  const Case cases[] = {
      {"no_rows", Grid(0, 3), Grid(0, 7), "empty", 0},
      {"identical", numbered(30, 4), numbered(30, 4), "identical", 0},
      {"against_empty", Grid(30, 4), numbered(30, 4), "against-empty", 30},
      {"unrelated", numbered(6000, 1), unrelated, "unrelated-positional", 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRun run(DiffConfig::balanced());
    testing::RouteRecorder routes;
    ASSERT_TRUE(run.diff(c.old_grid, c.new_grid).has_value());
    EXPECT_EQ(routes.rules(), std::vector<std::string>{c.rule});
    EXPECT_EQ(run.sink.ops().size(), c.ops);
  }
}

TEST(DiffSheetGrids, OverAlignmentLimitsWithReturnErrorFailsAndEmitsNothing) {
  DiffConfig config = DiffConfig::balanced();
  config.on_limit_exceeded = LimitBehavior::ReturnError;
  config.max_align_rows = 10;
  SheetRun run(config);
  const auto result = run.diff(numbered(11, 2), numbered(5, 3));
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().kind(), DiffError::Kind::LimitsExceeded);
  const auto& e = std::get<DiffError::LimitsExceeded>(result.error().detail);
  EXPECT_EQ(e.sheet, run.sheet);
  EXPECT_EQ(e.rows, 11u);
  EXPECT_EQ(e.cols, 3u);
  EXPECT_EQ(e.max_rows, 10u);
  EXPECT_EQ(e.max_cols, 16384u);
  EXPECT_TRUE(run.sink.ops().empty());
  EXPECT_TRUE(run.warnings.empty());
}

template <class Op>
std::vector<std::uint32_t> rows_of(const std::vector<DiffOp>& ops) {
  std::vector<std::uint32_t> rows;
  for (const DiffOp& op : ops) {
    if (const Op* o = std::get_if<Op>(&op)) rows.push_back(o->row_idx);
  }
  return rows;
}

std::vector<std::uint32_t> edited_rows(const std::vector<DiffOp>& ops) {
  std::vector<std::uint32_t> rows;
  for (const DiffOp& op : ops) {
    if (const auto* o = std::get_if<CellEdited>(&op)) rows.push_back(o->addr.row);
  }
  return rows;
}

Grid with_cell(Grid grid, std::uint32_t row, std::uint32_t col, double value) {
  grid.put_cell(row, col, Cell(CellValue::of_number(value), std::nullopt));
  return grid;
}

// New row 0 is fresh and every old row moves down one; the old last row falls off.
Grid shifted(std::uint32_t rows, std::uint32_t cols) {
  Grid grid(rows, cols);
  grid.put_cell(0, 0, Cell(CellValue::of_number(-1), std::nullopt));
  for (std::uint32_t row = 1; row < rows; ++row) grid.put_cell(row, 0, Cell(CellValue::of_number(row - 1), std::nullopt));
  return grid;
}

TEST(DiffSheetGrids, OneRowShiftIsOneAddedAndOneRemovedRow) {
  struct Case {
    const char* name;
    std::uint32_t rows;
  };
  // 10000 rows pass through the fast path, whose overlap must not call the
  // shifted sheet unrelated; 30 rows go straight to alignment.
  for (const Case c : {Case{"fast_path_size", 10000}, Case{"small", 30}}) {
    SCOPED_TRACE(c.name);
    SheetRun run(DiffConfig::balanced());
    ASSERT_TRUE(run.diff(numbered(c.rows, 2), shifted(c.rows, 2)).has_value());
    EXPECT_EQ(rows_of<RowAdded>(run.sink.ops()), std::vector<std::uint32_t>{0});
    EXPECT_EQ(rows_of<RowRemoved>(run.sink.ops()), std::vector<std::uint32_t>{c.rows - 1});
    EXPECT_TRUE(edited_rows(run.sink.ops()).empty());
  }
}

TEST(DiffSheetGrids, InsertedRowInSmallSheetIsOnlyRowAdded) {
  Grid new_grid(31, 2);
  for (std::uint32_t row = 0; row < 31; ++row) {
    new_grid.put_cell(row, 0, Cell(CellValue::of_number(row < 12 ? row : row == 12 ? -5.0 : row - 1), std::nullopt));
  }
  SheetRun run(DiffConfig::balanced());
  ASSERT_TRUE(run.diff(numbered(30, 2), new_grid).has_value());
  ASSERT_EQ(run.sink.ops().size(), 1u);
  EXPECT_EQ(rows_of<RowAdded>(run.sink.ops()), std::vector<std::uint32_t>{12});
}

TEST(DiffSheetGrids, FewChangedRowsAreComparedPositionally) {
  Grid old_grid = Grid::dense(6000, 10);
  for (std::uint32_t row = 0; row < 6000; ++row) {
    for (std::uint32_t col = 0; col < 10; ++col) old_grid.put_cell(row, col, Cell(CellValue::of_number(row * 100.0 + col), std::nullopt));
  }
  const Grid new_grid = with_cell(old_grid, 17, 4, -1);
  SheetRun run(DiffConfig::balanced());
  testing::RouteRecorder routes;
  ASSERT_TRUE(run.diff(old_grid, new_grid).has_value());
  EXPECT_EQ(edited_rows(run.sink.ops()), std::vector<std::uint32_t>{17});
  EXPECT_EQ(routes.rules(), std::vector<std::string>{"few-rows-changed"});
}

// Rows 0-68 hold columns A-AW, and the last held row (69) only its last
// held column (AX): each far edge of the cells is one cell. The shape runs
// `extra_rows` and `extra_cols` past them with empty slots, as an empty cell
// element written with an end tag stores it. `added_row` adds a row of one
// cell below the cells, `added_col` a column of one cell right of them.
struct HeldCells {
  std::uint32_t extra_rows = 0, extra_cols = 0;
  bool added_row = false, added_col = false;
};

Grid held_cells(bool dense, HeldCells shape) {
  const std::uint32_t rows = 70 + (shape.added_row ? 1 : 0) + shape.extra_rows;
  const std::uint32_t cols = 50 + (shape.added_col ? 1 : 0) + shape.extra_cols;
  Grid grid = dense ? Grid::dense(rows, cols) : Grid(rows, cols);
  for (std::uint32_t row = 0; row < 69; ++row) {
    for (std::uint32_t col = 0; col < 49; ++col) {
      grid.put_cell(row, col, Cell(CellValue::of_number(row * 100.0 + col), std::nullopt));
    }
  }
  grid.put_cell(69, 49, Cell(CellValue::of_number(-1), std::nullopt));
  if (shape.added_row) grid.put_cell(70, 3, Cell(CellValue::of_number(-2), std::nullopt));
  if (shape.added_col) grid.put_cell(40, 50, Cell(CellValue::of_number(-3), std::nullopt));
  return grid;
}

// Dense slots are searched from their far edges for the last held row and
// column, sparse cells walked: both must give what the cells give.
TEST(DiffSheetGrids, EmptyRowsAndColumnsPastTheCellsAreNeverReported) {
  struct Case {
    const char* name;
    HeldCells old_shape, new_shape;
    std::vector<std::string> ops;  // the same for dense and sparse storage
  };
  const Case cases[] = {
      {"old runs past its cells", {10, 10}, {}, {}},
      {"new runs past its cells", {}, {3, 7}, {}},
      {"a row added below, then empty rows", {}, {5, 2, true}, {"RowAdded 70"}},
      {"a cell right of the cells, then empty columns", {}, {4, 6, false, true}, {"CellEdited AY41"}},
  };
  for (const Case& c : cases) {
    for (const bool dense : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (dense ? ", dense" : ", sparse"));
      const Grid old_grid = held_cells(dense, c.old_shape), new_grid = held_cells(dense, c.new_shape);
      ASSERT_EQ(old_grid.is_dense(), dense);
      ASSERT_EQ(new_grid.is_dense(), dense);
      SheetRun run(DiffConfig::balanced());
      ASSERT_TRUE(run.diff(old_grid, new_grid).has_value());
      EXPECT_EQ(run.summary(), c.ops);
    }
  }
}

TEST(DiffSheetGrids, PositionalFallbacks) {
  const std::string memory_warning =
      "memory budget exceeded in sheet 'Data' (estimated ~4 MB > limit 1 MB); falling back to positional diff; "
      "results may be incomplete";
  const std::string limits_warning =
      "Sheet 'Data': alignment limits exceeded (rows=20000, cols=1; limits: rows=1000, cols=16384)";
  struct Case {
    const char* name;
    std::optional<std::uint32_t> max_memory_mb;
    std::uint32_t max_align_rows;
    LimitBehavior behavior;
    std::vector<std::string> warnings;
    const char* rule;
  };
  const Case cases[] = {
      {"memory_budget", 1, 500000, LimitBehavior::FallbackToPositional, {memory_warning}, "memory-budget-positional"},
      {"over_limits_silent", std::nullopt, 1000, LimitBehavior::FallbackToPositional, {}, "over-limits-positional"},
      {"over_limits_partial", std::nullopt, 1000, LimitBehavior::ReturnPartialResult, {limits_warning},
       "over-limits-positional"},
  };
  // The new side gains a first row: positionally every row differs, which
  // alignment would have reported as one added row.
  const Grid old_grid = numbered(20000, 1);
  Grid new_grid = shifted(20000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffConfig config = DiffConfig::balanced();
    config.max_memory_mb = c.max_memory_mb;
    config.max_align_rows = c.max_align_rows;
    config.on_limit_exceeded = c.behavior;
    SheetRun run(config);
    testing::RouteRecorder routes;
    ASSERT_TRUE(run.diff(old_grid, new_grid).has_value());
    EXPECT_EQ(routes.rules(), std::vector<std::string>{c.rule});
    EXPECT_EQ(run.warnings, c.warnings);
    EXPECT_EQ(edited_rows(run.sink.ops()).size(), 20000u);
    EXPECT_TRUE(rows_of<RowAdded>(run.sink.ops()).empty());
  }
}

}  // namespace
}  // namespace gridlark

namespace gridlark {
namespace {

// Rows first..first+count-1 of a sheet of distinct cells moved to after row
// `after`.
Grid rows_moved(const Grid& old_grid, std::uint32_t first, std::uint32_t count, std::uint32_t after) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t row = 0; row < old_grid.nrows(); ++row) {
    if (row < first || row >= first + count) order.push_back(row);
    if (row == after) {
      for (std::uint32_t k = 0; k < count; ++k) order.push_back(first + k);
    }
  }
  Grid new_grid(old_grid.nrows(), old_grid.ncols());
  for (std::uint32_t row = 0; row < old_grid.nrows(); ++row) {
    for (std::uint32_t col = 0; col < old_grid.ncols(); ++col) {
      if (const Cell* cell = old_grid.get_cell(order[row], col)) new_grid.insert_cell(row, col, *cell);
    }
  }
  return new_grid;
}

// Rows 2-4 of a sheet of distinct cells moved to after row 10: the move
// stage finds the block, and the row alignment finds it too, whose report
// wins the tie.
TEST(DiffSheetGrids, MovedRowBlockGoesThroughTheMoveStage) {
  SheetRun run(DiffConfig::balanced());
  const Grid old_grid = testing::distinct_grid(run.pool, 30, 4);
  testing::RouteRecorder routes;
  ASSERT_TRUE(run.diff(old_grid, rows_moved(old_grid, 2, 3, 10)).has_value());
  EXPECT_EQ(routes.rules(), std::vector<std::string>{"moved-rows"});
  ASSERT_EQ(run.sink.ops().size(), 1u);
  const auto* move = std::get_if<BlockMovedRows>(&run.sink.ops()[0]);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->src_start_row, 2u);
  EXPECT_EQ(move->row_count, 3u);
}

// Rows 2-6 moved after row 10, one of them edited: the fuzzy move and its
// edit are as short as the alignment's rows 7-10 moved up and the edit, and
// a block moved carrying its own edit wins that tie. The move stage weighs
// its reports aside, then only the end of "alignment" is reported and the
// chosen report is emitted as "cell_diff"; the operation limit (here after
// the move) cuts that emission short; without move rounds the alignment
// strategies run.
TEST(DiffSheetGrids, MoveStagePhases) {
  using Seen = std::vector<std::pair<std::string, float>>;
  struct Case {
    const char* name;
    std::optional<std::uint64_t> max_ops;
    std::uint32_t max_move_iterations;
    std::vector<std::string> ops;
    Seen seen;
  };
  const Case cases[] = {
      {"moves_weighed", std::nullopt, 20, {"BlockMovedRows", "CellEdited"},
       {{"move_detection", 0}, {"move_detection", 1}, {"alignment", 1}, {"cell_diff", 0}, {"cell_diff", 1}}},
      {"aborted_in_the_emission", 1, 20, {"BlockMovedRows"},
       {{"move_detection", 0}, {"move_detection", 1}, {"alignment", 1}, {"cell_diff", 0}}},
      {"no_rounds", std::nullopt, 0, {}, {{"move_detection", 0}, {"move_detection", 1}, {"alignment", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffConfig config = DiffConfig::balanced();
    config.max_ops = c.max_ops;
    config.max_move_iterations = c.max_move_iterations;
    SheetRun run(config);
    const Grid old_grid = testing::distinct_grid(run.pool, 30, 4);
    Grid new_grid = rows_moved(old_grid, 2, 5, 10);
    new_grid.put_cell(7, 1, Cell(CellValue::of_number(-1), std::nullopt));
    ASSERT_TRUE(run.diff(old_grid, new_grid).has_value());
    if (c.max_move_iterations == 0) {
      // Whatever the strategies make of it, they ran.
      ASSERT_GE(run.progress.seen.size(), c.seen.size());
      run.progress.seen.resize(c.seen.size());
      EXPECT_EQ(run.progress.seen, c.seen);
      EXPECT_FALSE(run.sink.ops().empty());
      continue;
    }
    std::vector<std::string> kinds;
    for (const DiffOp& op : run.sink.ops()) kinds.emplace_back(diff_op_kind_name(op));
    EXPECT_EQ(kinds, c.ops);
    EXPECT_EQ(run.progress.seen, c.seen);
  }
}

}  // namespace
}  // namespace gridlark
