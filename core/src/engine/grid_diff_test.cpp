#include "core/src/engine/grid_diff.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

class CountingProgress final : public ProgressCallback {
 public:
  void on_progress(std::string_view, float) override { ++reports; }
  int reports = 0;
};

// One diff call's state around a VecSink.
struct SheetRun {
  explicit SheetRun(DiffConfig c) : config(std::move(c)), controller(new_hardening_controller(config, &progress)) {
    sheet = pool.intern("Data");
  }
  std::expected<void, DiffError> diff(const Grid& old_grid, const Grid& new_grid) {
    EmitContext ctx{pool, config, nullptr, sink, op_count, warnings, controller, sheet};
    return diff_sheet_grids(ctx, old_grid, new_grid);
  }
  StringPool pool;
  DiffConfig config;
  CountingProgress progress;
  HardeningController controller;
  VecSink sink;
  std::uint64_t op_count = 0;
  std::vector<std::string> warnings;
  StringId sheet = 0;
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

}  // namespace
}  // namespace gridlark
