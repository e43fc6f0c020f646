#include "core/src/engine/masked_cell_diff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/src/testing/cell_grid_fixture.h"
#include "core/src/testing/emit_harness.h"

namespace gridlark {
namespace {

using testing::distinct_grid;

// `rows` x `cols` of distinct cells whose first old_rows x old_cols agree
// with distinct_grid(old_rows, old_cols).
Grid grown(StringPool& pool, std::uint32_t rows, std::uint32_t cols) { return distinct_grid(pool, rows, cols); }

struct Masks {
  RegionMask old_mask, new_mask;
};

std::vector<std::string> run(testing::EmitHarness& h, const Grid& old_grid, const Grid& new_grid, const Masks& m) {
  const GridView old_view = build_grid_view(old_grid, h.config);
  const GridView new_view = build_grid_view(new_grid, h.config);
  EXPECT_TRUE(diff_masked_after_moves(old_grid, new_grid, old_view, new_view, m.old_mask, m.new_mask, h.ctx));
  return h.summary();
}

// Way C: a side without active rows or columns leaves nothing to pair, so
// the overlap is compared in place (here all of it masked on one side) and
// the lines beyond it are added or removed unless masked.
TEST(MaskedCellDiff, OverlapWhenOneSideHasNothingLeftToPair) {
  struct Case {
    const char* name;
    std::uint32_t old_rows, old_cols, new_rows, new_cols;
    void (*mask)(Masks&);
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"new_larger", 10, 4, 12, 5,
       [](Masks& m) {
         m.old_mask.exclude_cols(0, 4);
         m.new_mask.exclude_rows(11, 1);
       },
       {"RowAdded 10", "ColumnAdded 4"}},
      {"old_larger", 12, 5, 10, 4,
       [](Masks& m) {
         m.new_mask.exclude_cols(0, 4);
         m.old_mask.exclude_rows(10, 1);
         m.old_mask.exclude_cols(4, 1);
       },
       {"RowRemoved 11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolBorrow borrow;
    testing::EmitHarness h(borrow.pool());
    const Grid old_grid = grown(borrow.pool(), c.old_rows, c.old_cols);
    const Grid new_grid = grown(borrow.pool(), c.new_rows, c.new_cols);
    Masks m{new_region_mask(c.old_rows, c.old_cols), new_region_mask(c.new_rows, c.new_cols)};
    c.mask(m);
    EXPECT_EQ(run(h, old_grid, new_grid, m), c.expected);
  }
}

// Way B: paired rows compared at their new positions, then the unpaired
// lines. A time limit that runs out after three rows stops it there: no
// further edit and none of the added rows.
TEST(MaskedCellDiff, DifferentShapesPairThenAddAndStopOnTheTimeLimit) {
  for (const bool expire : {false, true}) {
    SCOPED_TRACE(expire);
    PoolBorrow borrow;
    StringPool& pool = borrow.pool();
    DiffConfig config = DiffConfig::balanced();
    if (expire) config.timeout_seconds = 1;
    testing::EmitHarness h(pool, config);
    const Grid old_grid = distinct_grid(pool, 10, 3);
    Grid new_grid = distinct_grid(pool, 12, 3);
    new_grid.insert_cell(1, 2, Cell(CellValue::of_text(pool.intern("edited")), std::nullopt));
    new_grid.insert_cell(5, 2, Cell(CellValue::of_text(pool.intern("edited")), std::nullopt));
    // As a moved rectangle leaves them: both places masked on both sides.
    Masks m{new_region_mask(10, 3), new_region_mask(12, 3)};
    for (RegionMask* mask : {&m.old_mask, &m.new_mask}) mask->exclude_rect(8, 1, 0, 1);
    if (expire) {
      // The clock is read on the first check and then on every 256th: pass
      // the first, let the limit run out, and spend checks up to the 252nd,
      // so rows 0 to 2 are compared and row 3 ends the routine.
      h.controller = RunLimits(config, nullptr, RunLimits::Clock::now());
      ASSERT_FALSE(h.controller.check_timeout(h.warnings));
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      for (int check = 2; check <= 252; ++check) ASSERT_FALSE(h.controller.check_timeout(h.warnings));
    }
    const std::vector<std::string> ops = run(h, old_grid, new_grid, m);
    if (expire) {
      EXPECT_EQ(ops, (std::vector<std::string>{"CellEdited C2"}));
      EXPECT_EQ(h.warnings.size(), 1u);
    } else {
      EXPECT_EQ(ops, (std::vector<std::string>{"CellEdited C2", "CellEdited C6", "RowAdded 10", "RowAdded 11"}));
    }
  }
}

}  // namespace
}  // namespace gridlark
