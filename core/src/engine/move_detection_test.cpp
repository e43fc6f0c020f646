#include "core/src/engine/move_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/src/diff/diff_sink.h"
#include "core/src/testing/emit_harness.h"
#include "core/src/testing/cell_grid_fixture.h"
#include "core/src/testing/op_summary.h"

namespace gridlark {
namespace {

using testing::distinct_grid;

// A grid whose row r is row order[r] of `src` and column c is column
// cols[c] (both default to identity).
Grid rearranged(const Grid& src, std::vector<std::uint32_t> order, std::vector<std::uint32_t> cols = {}) {
  if (cols.empty()) {
    cols.resize(src.ncols());
    std::iota(cols.begin(), cols.end(), 0u);
  }
  Grid out(static_cast<std::uint32_t>(order.size()), static_cast<std::uint32_t>(cols.size()));
  for (std::uint32_t r = 0; r < order.size(); ++r) {
    for (std::uint32_t c = 0; c < cols.size(); ++c) {
      if (const Cell* cell = src.get_cell(order[r], cols[c])) out.insert_cell(r, c, *cell);
    }
  }
  return out;
}

std::vector<std::uint32_t> identity(std::uint32_t n) {
  std::vector<std::uint32_t> v(n);
  std::iota(v.begin(), v.end(), 0u);
  return v;
}

// Rows `first`..`first+count-1` taken out and put back after row `after`.
std::vector<std::uint32_t> moved_rows(std::uint32_t n, std::uint32_t first, std::uint32_t count, std::uint32_t after) {
  std::vector<std::uint32_t> rest, out;
  for (std::uint32_t r = 0; r < n; ++r) {
    if (r < first || r >= first + count) rest.push_back(r);
  }
  for (std::uint32_t r : rest) {
    out.push_back(r);
    if (r == after) {
      for (std::uint32_t k = 0; k < count; ++k) out.push_back(first + k);
    }
  }
  return out;
}

struct BorrowedPool {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
};

struct Harness : BorrowedPool, testing::EmitHarness {
  explicit Harness(DiffConfig c) : EmitHarness(pool, c) {}

  Cell text(std::string_view s) { return Cell(CellValue::of_text(pool.intern(s)), std::nullopt); }

  // The sheet diff from the move stage on. Returns whether a move of the
  // stage was kept.
  bool run(const Grid& old_grid, const Grid& new_grid) {
    const GridView old_view = build_grid_view(old_grid, config);
    const GridView new_view = build_grid_view(new_grid, config);
    EXPECT_TRUE(diff_sheet_with_moves(old_grid, new_grid, old_view, new_view, ctx));
    return std::any_of(sink.ops().begin(), sink.ops().end(), [](const DiffOp& op) {
      return std::holds_alternative<BlockMovedRows>(op) || std::holds_alternative<BlockMovedColumns>(op) ||
             std::holds_alternative<BlockMovedRect>(op);
    });
  }

  template <class Op>
  std::vector<Op> ops() const {
    std::vector<Op> out;
    for (const DiffOp& op : sink.ops()) {
      if (const Op* o = std::get_if<Op>(&op)) out.push_back(*o);
    }
    return out;
  }
  std::vector<CellAddress> edited() const {
    std::vector<CellAddress> out;
    for (const CellEdited& e : ops<CellEdited>()) out.push_back(e.addr);
    return out;
  }
};

struct RowsMove {
  std::uint32_t src, count, dst;
};
std::vector<RowsMove> row_moves(const Harness& h) {
  std::vector<RowsMove> out;
  for (const BlockMovedRows& m : h.ops<BlockMovedRows>()) {
    EXPECT_FALSE(m.block_hash.has_value());
    out.push_back({m.src_start_row, m.row_count, m.dst_start_row});
  }
  return out;
}
bool operator==(const RowsMove& a, const RowsMove& b) {
  return a.src == b.src && a.count == b.count && a.dst == b.dst;
}

TEST(MoveDetection, ExactRowBlockMoveIsTheOnlyOperation) {
  for (DiffConfig config : {DiffConfig::fastest(), DiffConfig::balanced(), DiffConfig::most_precise()}) {
    Harness h(config);
    const Grid old_grid = distinct_grid(h.pool, 30, 4);
    const Grid new_grid = rearranged(old_grid, moved_rows(30, 2, 3, 10));
    EXPECT_TRUE(h.run(old_grid, new_grid));
    EXPECT_EQ(row_moves(h), (std::vector<RowsMove>{{2, 3, 8}}));
    EXPECT_EQ(h.sink.ops().size(), 1u);
  }
}

TEST(MoveDetection, AnEditedBlockMovesWithItsEditWithOrWithoutFuzzyMoves) {
  // Five rows with one edited, moved past eight: similarity (4 + 1) / 6
  // passes balanced's 0.8. Without fuzzy moves the alignment matches the
  // edited row by its cells, and the block moves whole with its edit too.
  for (const bool fuzzy : {true, false}) {
    SCOPED_TRACE(fuzzy);
    Harness h(fuzzy ? DiffConfig::balanced() : DiffConfig::fastest());
    const Grid old_grid = distinct_grid(h.pool, 30, 4);
    Grid new_grid = rearranged(old_grid, moved_rows(30, 2, 5, 14));
    new_grid.insert_cell(11, 1, h.text("edited"));  // old row 3 now sits at new row 11
    EXPECT_TRUE(h.run(old_grid, new_grid));
    EXPECT_EQ(row_moves(h), (std::vector<RowsMove>{{2, 5, 10}}));
    EXPECT_EQ(h.edited(), (std::vector<CellAddress>{{11, 1}}));
    EXPECT_EQ(h.sink.ops().size(), 2u);
  }
}

TEST(MoveDetection, TwoRowMovesAreLeftToTheAlignment) {
  // Neither block alone explains the change, so the stage finds nothing and
  // the alignment's report, which moves both blocks, is the one emitted.
  Harness h(DiffConfig::balanced());
  const Grid old_grid = distinct_grid(h.pool, 30, 4);
  const std::vector<std::uint32_t> first = moved_rows(30, 2, 2, 8);
  const std::vector<std::uint32_t> second = moved_rows(30, 20, 2, 26);
  std::vector<std::uint32_t> both(30);
  for (std::uint32_t r = 0; r < 30; ++r) both[r] = r < 15 ? first[r] : second[r];
  EXPECT_TRUE(h.run(old_grid, rearranged(old_grid, both)));
  EXPECT_EQ(row_moves(h), (std::vector<RowsMove>{{2, 2, 7}, {20, 2, 25}}));
  EXPECT_EQ(h.sink.ops().size(), 2u);
}

TEST(MoveDetection, RowsBetweenMovedBlocksAreStillCompared) {
  // Rows 2-4 moved after row 12: the moved rows span rows 2 to 12 on the two
  // sides. Old row 7 (new row 4) had its cells shifted one column right,
  // which leaves its row signature equal, so the move is exact; the shift
  // must still be reported.
  Harness h(DiffConfig::balanced());
  Grid old_grid = distinct_grid(h.pool, 30, 4);
  old_grid.insert_cell(7, 3, Cell());
  Grid new_grid = rearranged(old_grid, moved_rows(30, 2, 3, 12));
  for (std::uint32_t c = 3; c > 0; --c) new_grid.insert_cell(4, c, *old_grid.get_cell(7, c - 1));
  new_grid.insert_cell(4, 0, Cell());
  EXPECT_TRUE(h.run(old_grid, new_grid));
  EXPECT_EQ(row_moves(h), (std::vector<RowsMove>{{2, 3, 10}}));
  EXPECT_EQ(h.edited(), (std::vector<CellAddress>{{4, 0}, {4, 1}, {4, 2}, {4, 3}}));
  const auto edits = h.ops<CellEdited>();
  ASSERT_FALSE(edits.empty());
  EXPECT_EQ(edits[0].to.addr, (CellAddress{4, 0}));
}

TEST(MoveDetection, ColumnMoveAloneAndWithARowMove) {
  // Columns B-C moved after E in a 30 x 6 sheet; then the same with rows
  // 2-4 moved after row 10 as well (found in a second round, on the
  // projection without the moved columns).
  for (const bool rows_too : {false, true}) {
    SCOPED_TRACE(rows_too);
    Harness h(DiffConfig::balanced());
    const Grid old_grid = distinct_grid(h.pool, 30, 6);
    const Grid new_grid = rearranged(old_grid, rows_too ? moved_rows(30, 2, 3, 10) : identity(30), {0, 3, 4, 1, 2, 5});
    EXPECT_TRUE(h.run(old_grid, new_grid));
    const auto cols = h.ops<BlockMovedColumns>();
    ASSERT_EQ(cols.size(), 1u);
    // The same change read as D-E moved before B, the moved-left candidate.
    EXPECT_EQ(cols[0].src_start_col, 3u);
    EXPECT_EQ(cols[0].col_count, 2u);
    EXPECT_EQ(cols[0].dst_start_col, 1u);
    EXPECT_EQ(row_moves(h), rows_too ? (std::vector<RowsMove>{{2, 3, 8}}) : std::vector<RowsMove>{});
    EXPECT_TRUE(h.ops<CellEdited>().empty());
  }
}

TEST(MoveDetection, RowsAndColumnsMovedTogetherAreTwoMovesInEveryPreset) {
  // Ten rows and three columns of a 60 x 12 sheet moved: the column move,
  // then the row move on the projection without the moved columns, and
  // nothing else (no cell of the sheet shows as edited).
  for (DiffConfig config : {DiffConfig::fastest(), DiffConfig::balanced(), DiffConfig::most_precise()}) {
    Harness h(config);
    const Grid old_grid = distinct_grid(h.pool, 60, 12);
    const Grid new_grid =
        rearranged(old_grid, moved_rows(60, 8, 10, 45), {0, 1, 2, 3, 4, 8, 9, 10, 5, 6, 7, 11});
    EXPECT_TRUE(h.run(old_grid, new_grid));
    EXPECT_EQ(testing::op_summaries(h.sink.ops()),
              (std::vector<std::string>{"BlockMovedColumns 8+3->5", "BlockMovedRows 8+10->36"}));
  }
}

TEST(MoveDetection, MovedColumnWhoseCellsWereReorderedIsNoMove) {
  // Column B moved after D and two of its cells swapped: as a move it would
  // need edits at its own destination, so the column leaves and arrives.
  Harness h(DiffConfig::balanced());
  const Grid old_grid = distinct_grid(h.pool, 30, 5);
  Grid new_grid = rearranged(old_grid, identity(30), {0, 2, 3, 1, 4});
  new_grid.insert_cell(5, 3, *old_grid.get_cell(6, 1));
  new_grid.insert_cell(6, 3, *old_grid.get_cell(5, 1));
  EXPECT_FALSE(h.run(old_grid, new_grid));
  EXPECT_EQ(testing::op_summaries(h.sink.ops()), (std::vector<std::string>{"ColumnAdded 3", "ColumnRemoved 1"}));
}

TEST(MoveDetection, SheetAboveTheRowLimitSkipsTheStage) {
  Harness h(DiffConfig::balanced());
  const std::uint32_t n = h.config.move_detection_max_rows;
  EXPECT_TRUE(move_stage_applies(distinct_grid(h.pool, n, 4), distinct_grid(h.pool, 3, 4), h.config));
  EXPECT_FALSE(move_stage_applies(distinct_grid(h.pool, 3, 4), distinct_grid(h.pool, n + 1, 4), h.config));
  DiffConfig no_rounds = h.config;
  no_rounds.max_move_iterations = 0;
  EXPECT_FALSE(move_stage_applies(distinct_grid(h.pool, 3, 4), distinct_grid(h.pool, 3, 4), no_rounds));
}

// A 20 x 10 sheet of distinct cells but for rows 12-13, columns 6-7, which
// are empty.
Grid with_empty_destination(const Grid& src) {
  Grid out(src.nrows(), src.ncols());
  for (std::uint32_t r = 0; r < src.nrows(); ++r) {
    for (std::uint32_t c = 0; c < src.ncols(); ++c) {
      const bool destination = r >= 12 && r < 14 && c >= 6 && c < 8;
      if (!destination) out.insert_cell(r, c, *src.get_cell(r, c));
    }
  }
  return out;
}

// The 2 x 2 block at rows 2-3, columns 2-3 moved to the empty rows 12-13,
// columns 6-7, its old place refilled with new text.
Grid rect_moved(Harness& h, const Grid& old_grid) {
  Grid g = rearranged(old_grid, identity(old_grid.nrows()));
  for (std::uint32_t i = 0; i < 2; ++i) {
    for (std::uint32_t j = 0; j < 2; ++j) {
      g.insert_cell(12 + i, 6 + j, *old_grid.get_cell(2 + i, 2 + j));
      g.insert_cell(2 + i, 2 + j, h.text("z" + std::to_string(i) + std::to_string(j)));
    }
  }
  return g;
}

TEST(MoveDetection, RectangleMoveReportsWhatRefilledItsSource) {
  Harness h(DiffConfig::balanced());
  const Grid old_grid = with_empty_destination(distinct_grid(h.pool, 20, 10));
  const Grid new_grid = rect_moved(h, old_grid);
  EXPECT_TRUE(h.run(old_grid, new_grid));
  const auto rects = h.ops<BlockMovedRect>();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].src_start_row, 2u);
  EXPECT_EQ(rects[0].src_start_col, 2u);
  EXPECT_EQ(rects[0].src_row_count, 2u);
  EXPECT_EQ(rects[0].src_col_count, 2u);
  EXPECT_EQ(rects[0].dst_start_row, 12u);
  EXPECT_EQ(rects[0].dst_start_col, 6u);
  EXPECT_FALSE(rects[0].block_hash.has_value());
  EXPECT_EQ(h.edited(), (std::vector<CellAddress>{{2, 2}, {2, 3}, {3, 2}, {3, 3}}));
}

TEST(MoveDetection, ABlockPastedOverCellsIsOneMove) {
  // The same block over occupied cells: the move overwrote what stood at its
  // destination, and what refilled its source is edited from nothing.
  Harness h(DiffConfig::balanced());
  const Grid old_grid = distinct_grid(h.pool, 20, 10);
  EXPECT_TRUE(h.run(old_grid, rect_moved(h, old_grid)));
  ASSERT_EQ(h.ops<BlockMovedRect>().size(), 1u);
  EXPECT_EQ(h.edited(), (std::vector<CellAddress>{{2, 2}, {2, 3}, {3, 2}, {3, 3}}));
  for (const CellEdited& edit : h.ops<CellEdited>()) EXPECT_FALSE(edit.from.value.has_value());
}

TEST(MoveDetection, RectangleMoveWithAnUnrelatedEdit) {
  Harness h(DiffConfig::balanced());
  const Grid old_grid = with_empty_destination(distinct_grid(h.pool, 20, 10));
  Grid new_grid = rect_moved(h, old_grid);
  new_grid.insert_cell(17, 0, h.text("unrelated"));
  EXPECT_TRUE(h.run(old_grid, new_grid));
  ASSERT_EQ(h.ops<BlockMovedRect>().size(), 1u);
  const auto edits = h.edited();
  EXPECT_NE(std::find(edits.begin(), edits.end(), CellAddress{17, 0}), edits.end());
  EXPECT_EQ(edits.size(), 5u);
}

TEST(MoveDetection, RectangleMoveWithARowInserted) {
  Harness h(DiffConfig::balanced());
  const Grid old_grid = with_empty_destination(distinct_grid(h.pool, 20, 10));
  const Grid moved = rect_moved(h, old_grid);
  // A new row at 8 shifts the destination down by one on the new side.
  std::vector<std::uint32_t> order = identity(20);
  order.insert(order.begin() + 8, 0);
  Grid new_grid = rearranged(moved, order);
  for (std::uint32_t c = 0; c < 10; ++c) new_grid.insert_cell(8, c, h.text("ins" + std::to_string(c)));
  // Old row 14 is new row 15: its cell at the destination's old numbers is
  // no cell the move overwrote, and its edit is reported.
  new_grid.insert_cell(15, 6, h.text("edited"));
  EXPECT_TRUE(h.run(old_grid, new_grid));
  const auto rects = h.ops<BlockMovedRect>();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].src_start_row, 2u);
  EXPECT_EQ(rects[0].dst_start_row, 13u);
  EXPECT_EQ(rects[0].dst_start_col, 6u);
  const auto added = h.ops<RowAdded>();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].row_idx, 8u);
  EXPECT_TRUE(h.ops<RowRemoved>().empty());
  EXPECT_EQ(h.edited(), (std::vector<CellAddress>{{2, 2}, {2, 3}, {3, 2}, {3, 3}, {15, 6}}));
}

TEST(MoveDetection, SwappedRectanglesAreNotOneMove) {
  // Two 2 x 2 blocks swapped and an edit elsewhere: taking either block as
  // the move would hide the other, so no rectangle move is reported.
  Harness h(DiffConfig::balanced());
  const Grid old_grid = distinct_grid(h.pool, 20, 10);
  Grid new_grid = rearranged(old_grid, identity(20));
  for (std::uint32_t i = 0; i < 2; ++i) {
    for (std::uint32_t j = 0; j < 2; ++j) {
      new_grid.insert_cell(12 + i, 6 + j, *old_grid.get_cell(2 + i, 2 + j));
      new_grid.insert_cell(2 + i, 2 + j, *old_grid.get_cell(12 + i, 6 + j));
    }
  }
  new_grid.insert_cell(17, 0, h.text("unrelated"));
  h.run(old_grid, new_grid);
  EXPECT_TRUE(h.ops<BlockMovedRect>().empty());
}

}  // namespace
}  // namespace gridlark
