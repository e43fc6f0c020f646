/*
 * Checks the batch comparison of row pairs on small handmade grids and on a tall one. The first
 * test pins which pairs are skipped and which cells the others report, with the replaced-row rule
 * on and then off. The second turns the results into text, once with a single thread and once with
 * the pool, so that a result in the wrong slot shows as a difference.
 */
#include "core/src/engine/row_pair_diff.h"

#include <tbb/global_control.h>

#include <gtest/gtest.h>

#include <string>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using testing::cell_grid;

TEST(RowPairDiff, SkipsOnlyRowsWithEqualCellsAtEqualColumns) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  const Grid old_grid = cell_grid(pool, {{"a", "b", ""}, {"x", "y", "z"}, {"p", "q", ""}});
  const Grid new_grid = cell_grid(pool, {{"", "a", "b"}, {"x", "y", "z"}, {"p", "Q", ""}});
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  // Both grids end at row 2, so old row 3 and new row 7 lie outside; their results must still
  // carry those numbers.
  const IndexPair pairs[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {0, 7}};

  const std::vector<RowPairResult> results = diff_matched_row_pairs_parallel(old_view, new_view, pairs, 3, config);
  ASSERT_EQ(results.size(), 5u);
  // [a, b, _] against [_, a, b]: equal signatures, yet every column changed.
  EXPECT_FALSE(results[0].unchanged);
  EXPECT_EQ(results[0].diff.cells.size(), 3u);
  EXPECT_TRUE(results[1].unchanged);
  EXPECT_FALSE(results[2].unchanged);
  ASSERT_EQ(results[2].diff.cells.size(), 1u);
  EXPECT_EQ(results[2].diff.cells[0].col, 1u);
  EXPECT_TRUE(results[3].unchanged);  // rows outside a view
  EXPECT_TRUE(results[4].unchanged);
  EXPECT_EQ(results[3].old_row, 3u);
  EXPECT_EQ(results[4].new_row, 7u);

  // With the replaced-row rule off nothing is skipped by signature.
  DiffConfig keep_all = config;
  keep_all.disable_dense_row_replace = true;
  const std::vector<RowPairResult> all = diff_matched_row_pairs_parallel(old_view, new_view, pairs, 3, keep_all);
  EXPECT_FALSE(all[1].unchanged);
  // A row that is compared reports its equal cells too, here all three.
  EXPECT_EQ(all[1].diff.cells.size(), 3u);
}

TEST(RowPairDiff, SameResultsOnOneThreadAndOnThePool) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  const Grid old_grid = testing::distinct_grid(pool, 3000, 6);
  Grid new_grid = testing::distinct_grid(pool, 3000, 6);
  // Every seventh row gets a number at column row % 6: row 7 at column 1, row 14 at column 2.
  for (std::uint32_t row = 0; row < 3000; row += 7) {
    new_grid.insert_cell(row, row % 6, Cell(CellValue::of_number(row), std::nullopt));
  }
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  std::vector<IndexPair> pairs;
  for (std::uint32_t row = 0; row < 3000; ++row) pairs.emplace_back(row, row);

  auto summary = [&] {
    std::string out;
    for (const RowPairResult& r : diff_matched_row_pairs_parallel(old_view, new_view, pairs, 6, config)) {
      out += std::to_string(r.old_row) + (r.unchanged ? "u" : "c");
      for (const CellPair& p : r.diff.cells) out += "," + std::to_string(p.col);
      out += ";";
    }
    return out;
  };
  std::string serial;
  {
    // The limit lasts only as long as `one`, so the block must close before the second summary.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    serial = summary();
  }
  EXPECT_EQ(summary(), serial);
  // Guards against two summaries that agree but miss the edits: row 7 must report column 1 alone.
  EXPECT_NE(serial.find("7c,1;"), std::string::npos);
}

}  // namespace
}  // namespace gridlark
