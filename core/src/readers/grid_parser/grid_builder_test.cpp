#include "core/src/readers/grid_parser/grid_builder.h"

#include <gtest/gtest.h>

#include <span>
#include <unordered_map>
#include <vector>

namespace gridlark {
namespace {

Cell number(double x) { return Cell(CellValue::of_number(x), std::nullopt); }

TEST(GridBuilder, DenseStorageRule) {
  struct Case {
    const char* name;
    std::uint32_t nrows, ncols;
    std::uint64_t count;
    std::optional<UsedExtent> used;
    bool dense;
  };
  const Case cases[] = {
      {"100x100 full", 100, 100, 10000, UsedExtent{99, 99}, true},
      {"50x50 full is too small", 50, 50, 2500, UsedExtent{49, 49}, false},
      {"A1 and Z100", 100, 26, 2, UsedExtent{99, 25}, false},
      {"first 50 rows of 1000x100", 1000, 100, 5000, UsedExtent{49, 99}, true},
      {"first 40 rows of 1000x100", 1000, 100, 4000, UsedExtent{39, 99}, false},
      {"empty shape", 0, 0, 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_dense_storage(c.nrows, c.ncols, c.count, c.used), c.dense);
  }
}

TEST(GridBuilder, FilledBlockIsDenseAndScatteredCellsStaySparse) {
  GridBuilder block;
  for (std::uint32_t row = 0; row < 100; ++row) {
    for (std::uint32_t col = 0; col < 100; ++col) block.add_cell(row, col, number(row * 100 + col));
  }
  const Grid dense = block.finish();
  EXPECT_TRUE(dense.is_dense());
  EXPECT_EQ(dense.cell_count(), 10000u);
  EXPECT_EQ(dense.get_cell(42, 7)->value()->number, 4207);

  GridBuilder scattered;
  scattered.add_cell(0, 0, number(1));
  scattered.add_cell(99, 25, number(2));
  const Grid sparse = scattered.finish();
  EXPECT_FALSE(sparse.is_dense());
  EXPECT_EQ(sparse.nrows(), 100u);
  EXPECT_EQ(sparse.ncols(), 26u);
}

// The whole-sheet dimension with a block that fills its used rectangle
// would ask the rule for 17 billion dense slots; the grid is the block's.
TEST(GridBuilder, HostileDimensionNeverAllocatesTheWholeArea) {
  GridBuilder builder;
  builder.set_dimension(std::pair{1048576u, 16384u});
  for (std::uint32_t row = 0; row < 30000; ++row) {
    for (std::uint32_t col = 0; col < 10; ++col) builder.add_cell(row, col, number(row));
  }
  const Grid grid = builder.finish();
  EXPECT_EQ(grid.nrows(), 30000u);
  EXPECT_EQ(grid.ncols(), 10u);
  EXPECT_EQ(grid.cell_count(), 300000u);
  EXPECT_EQ(grid.get_cell(29999, 9)->value()->number, 29999);
}

TEST(GridBuilder, DimensionBuiltGridTurnsDenseWhenItsUsedBlockFills) {
  GridBuilder builder;
  builder.set_dimension(std::pair{10000u, 10u});
  for (std::uint32_t row = 0; row < 10000; ++row) {
    builder.add_cell(row, 0, number(row));
    builder.add_cell(row, 1, number(-1.0 * row));
  }
  const Grid grid = builder.finish();
  EXPECT_TRUE(grid.is_dense());
  EXPECT_EQ(grid.nrows(), 10000u);
  EXPECT_EQ(grid.ncols(), 2u);
  EXPECT_EQ(grid.cell_count(), 20000u);
}

// A placeholder dimension ("A1") must not make the grid re-copy per row, and
// every cell must land at its address once the shape is fixed.
TEST(GridBuilder, UnderstatedDimensionGrowsAndKeepsEveryCell) {
  GridBuilder builder;
  builder.set_dimension(std::pair{1u, 1u});
  for (std::uint32_t row = 0; row < 20000; ++row) {
    builder.add_cell(row, 0, number(row));
    builder.add_cell(row, 1, number(row + 0.5));
  }
  builder.add_cell(100, 2, number(7));  // a wider row late in the sheet
  const Grid grid = builder.finish();
  EXPECT_TRUE(grid.is_dense());
  EXPECT_EQ(grid.nrows(), 20000u);
  EXPECT_EQ(grid.ncols(), 3u);
  EXPECT_EQ(grid.cell_count(), 40001u);
  EXPECT_EQ(grid.get_cell(19999, 1)->value()->number, 19999.5);
  EXPECT_EQ(grid.get_cell(100, 2)->value()->number, 7);
}

TEST(GridBuilder, RepeatedAddressesBeforeAndAfterTheBuild) {
  GridBuilder before;
  before.add_cell(0, 0, number(1));
  before.add_cell(0, 0, number(2));
  before.add_cell(1, 1, number(3));
  before.add_cell(1, 1, Cell());  // an empty repeat removes nothing yet
  const Grid early = before.finish();
  EXPECT_EQ(early.get_cell(0, 0)->value()->number, 2);
  ASSERT_NE(early.get_cell(1, 1), nullptr);

  GridBuilder after;
  after.set_dimension(std::pair{5000u, 1u});
  for (std::uint32_t row = 0; row < 4096; ++row) after.add_cell(row, 0, number(row));
  after.add_cell(5, 0, Cell());  // the grid counts as built: this removes
  const Grid late = after.finish();
  EXPECT_EQ(late.get_cell(5, 0), nullptr);
  EXPECT_EQ(late.cell_count(), 4095u);
}

// Grids large enough for the slots to be constructed band by band while a
// prefault thread runs ahead: every way of reaching the slots (in order, a
// jump ahead, a dimension past the data, a removal, growth, a fall back to
// sparse) must give exactly the cells handed over.
TEST(GridBuilder, LargeGridsKeepEveryCellHoweverTheRowsArrive) {
  struct Add {
    std::uint32_t row, col;
    Cell cell;
  };
  struct Case {
    const char* name;
    std::pair<std::uint32_t, std::uint32_t> dimension;
    std::vector<Add> adds;
    std::uint32_t nrows, ncols;
    bool dense;
  };
  const auto rows = [](std::uint32_t from, std::uint32_t to, std::vector<Add>& out) {
    for (std::uint32_t row = from; row < to; ++row) {
      for (std::uint32_t col = 0; col < 10; ++col) out.push_back({row, col, number(row * 10.0 + col)});
    }
  };
  std::vector<Case> cases;
  cases.push_back({"in order", {60000, 10}, {}, 60000, 10, true});
  rows(0, 60000, cases.back().adds);
  cases.push_back({"a jump ahead", {60000, 10}, {}, 60000, 10, true});
  rows(0, 30000, cases.back().adds);
  rows(59999, 60000, cases.back().adds);
  rows(30000, 59999, cases.back().adds);
  cases.push_back({"dimension past the data", {90000, 12}, {}, 60000, 10, true});
  rows(0, 60000, cases.back().adds);
  cases.push_back({"removed after the build", {60000, 10}, {}, 60000, 10, true});
  rows(0, 60000, cases.back().adds);
  cases.back().adds.push_back({50000, 3, Cell()});
  cases.back().adds.push_back({59999, 9, Cell()});
  cases.push_back({"understated dimension", {1, 1}, {}, 60000, 10, true});
  rows(0, 60000, cases.back().adds);
  cases.push_back({"dense, then too wide", {60000, 10}, {}, 50001, 5001, false});
  rows(0, 40000, cases.back().adds);
  cases.back().adds.push_back({50000, 5000, number(-1)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridBuilder builder;
    builder.set_dimension(c.dimension);
    std::unordered_map<std::uint64_t, Cell> expected;
    expected.reserve(c.adds.size());
    const auto key = [](std::uint32_t row, std::uint32_t col) {
      return (std::uint64_t{row} << 32) | col;
    };
    for (const Add& a : c.adds) {
      builder.add_cell(a.row, a.col, a.cell);
      if (a.cell.is_empty()) {
        expected.erase(key(a.row, a.col));
      } else {
        expected[key(a.row, a.col)] = a.cell;
      }
    }
    const Grid grid = builder.finish();
    EXPECT_EQ(grid.is_dense(), c.dense);
    EXPECT_EQ(grid.nrows(), c.nrows);
    EXPECT_EQ(grid.ncols(), c.ncols);
    EXPECT_EQ(grid.cell_count(), expected.size());
    std::size_t mismatches = 0;
    grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
      auto it = expected.find(key(row, col));
      if (it == expected.end() || !(it->second == cell)) ++mismatches;
    });
    EXPECT_EQ(mismatches, 0u);
  }
}

// Rows are allocated for what the part's size promises; whether that
// overstates, understates or wildly overstates the rows that come, and
// whether the rows come one by one or a piece of them at a time, the grid is
// the one built without the hint.
TEST(GridBuilder, RowsSizedFromThePartGiveTheSameGrid) {
  constexpr std::uint32_t kRows = 20000;
  constexpr std::uint64_t kRowBytes = 300;
  constexpr std::uint32_t kPieceRows = 700;
  auto build = [&](std::optional<std::uint64_t> part_size, std::uint32_t ncols, bool pieces) {
    GridBuilder builder;
    if (part_size) builder.set_part_size(*part_size);
    for (std::uint32_t row = 0; row < kRows; ++row) {
      if (!pieces) {
        builder.set_bytes_seen(std::uint64_t{row} * kRowBytes);
      } else if (row % kPieceRows == 0) {
        const std::uint32_t through = std::min(kRows, row + kPieceRows);
        builder.set_rows_seen(std::uint64_t{through} * kRowBytes, through);
      }
      for (std::uint32_t col = 0; col < ncols; ++col) builder.add_cell(row, col, number(row * 16.0 + col));
    }
    return builder.finish();
  };
  struct Case {
    const char* name;
    std::uint64_t part_size;
    std::uint32_t ncols;
    bool pieces;
  };
  const Case cases[] = {
      {"as promised", kRows * kRowBytes, 10, false},
      {"a tail after the rows", 8 * kRows * kRowBytes, 10, false},
      {"fewer bytes than rows", kRows * kRowBytes / 8, 10, false},
      {"a size no rows could fill", std::uint64_t{1} << 40, 10, false},
      {"one column", kRows * kRowBytes, 1, false},
      {"in pieces, as promised", kRows * kRowBytes, 10, true},
      {"in pieces, fewer bytes than rows", kRows * kRowBytes / 8, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid plain = build(std::nullopt, c.ncols, false);
    const Grid hinted = build(c.part_size, c.ncols, c.pieces);
    EXPECT_EQ(hinted.is_dense(), plain.is_dense());
    EXPECT_EQ(hinted.nrows(), kRows);
    EXPECT_EQ(hinted.ncols(), c.ncols);
    EXPECT_EQ(hinted.cell_count(), plain.cell_count());
    for (const std::uint32_t row : {0u, 4095u, 12345u, kRows - 1}) {
      ASSERT_NE(hinted.get_cell(row, c.ncols - 1), nullptr);
      EXPECT_EQ(hinted.get_cell(row, c.ncols - 1)->value()->number, row * 16.0 + c.ncols - 1);
    }
    EXPECT_EQ(hinted.get_cell(kRows, 0), nullptr);
  }
}

// The room the slots start with comes from the part's size or the
// dimension; rows past it grow the room in place, from the heap into a
// mapping of their own or a mapping into a larger one. Whatever the rows
// that come against what was promised, every cell is where it was put and
// the shape is the cells' own.
TEST(GridBuilder, RowsPastTheRoomKeepEveryCell) {
  constexpr std::uint32_t kCols = 10;
  constexpr std::uint64_t kRowBytes = 300;
  struct Case {
    const char* name;
    std::uint32_t promised;  // rows the part's size holds at the rate of the rows
    std::uint32_t rows;      // rows that come
    std::optional<std::uint32_t> dimension_rows;
  };
  const Case cases[] = {
      {"half the promise", 20000, 10000, std::nullopt},
      {"one short of the promise", 20000, 19999, std::nullopt},
      {"the promise", 20000, 20000, std::nullopt},
      {"one past the promise", 20000, 20001, std::nullopt},
      {"around the promise's margin", 20000, 20000 * 17 / 16, std::nullopt},
      {"past the promise's margin", 20000, 20000 * 17 / 16 + 1, std::nullopt},
      {"twice the promise", 20000, 40000, std::nullopt},
      {"from the heap into a mapping", 1000, 30001, std::nullopt},
      {"dimension smaller than the data", 20000, 60000, 2000},
      {"dimension much larger than the data", 20000, 20000, 640000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridBuilder builder;
    builder.set_part_size(std::uint64_t{c.promised} * kRowBytes);
    if (c.dimension_rows) builder.set_dimension(std::pair{*c.dimension_rows, kCols});
    for (std::uint32_t row = 0; row < c.rows; ++row) {
      builder.set_bytes_seen(std::uint64_t{row} * kRowBytes);
      for (std::uint32_t col = 0; col < kCols; ++col) builder.add_cell(row, col, number(row * 16.0 + col));
    }
    const Grid grid = builder.finish();
    EXPECT_TRUE(grid.is_dense());
    EXPECT_EQ(grid.nrows(), c.rows);
    EXPECT_EQ(grid.ncols(), kCols);
    EXPECT_EQ(grid.cell_count(), std::uint64_t{c.rows} * kCols);
    std::uint64_t misplaced = 0;
    grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
      if (!(cell == number(row * 16.0 + col))) ++misplaced;
    });
    EXPECT_EQ(misplaced, 0u);
  }
}

// A sheet's first cells handed over as one run of ascending lists, stored
// in place when the storage chosen for the run allows it and one by one
// otherwise, as the scanner does: the grid is the one adding them one by
// one gives.
TEST(GridBuilder, FirstRunInListsGivesTheSameGrid) {
  struct Case {
    const char* name;
    std::uint32_t rows;
    std::uint32_t cols;
    std::uint32_t every;  // a cell in every `every`th slot
    std::optional<std::uint32_t> dimension_rows;
    bool in_place;  // whether the run goes into slots
  };
  const Case cases[] = {
      {"a filled block", 6000, 10, 1, std::nullopt, true},
      {"a filled block under a larger dimension", 6000, 10, 1, 100000, true},
      {"a block too small for a check", 100, 10, 1, std::nullopt, false},
      {"scattered cells", 6000, 10, 7, std::nullopt, false},
  };
  auto cells_of = [](const Case& c) {
    std::vector<GridBuilder::Entry> cells;
    for (std::uint32_t row = 0; row < c.rows; ++row) {
      for (std::uint32_t col = 0; col < c.cols; ++col) {
        if ((row * c.cols + col) % c.every == 0) cells.push_back({row, col, number(row * 16.0 + col)});
      }
    }
    return cells;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<GridBuilder::Entry> cells = cells_of(c);
    auto start = [&](GridBuilder& builder) {
      builder.set_part_size(std::uint64_t{c.rows} * 300 * 4);
      if (c.dimension_rows) builder.set_dimension(std::pair{*c.dimension_rows, c.cols});
    };
    GridBuilder one_by_one;
    start(one_by_one);
    for (const auto& e : cells) one_by_one.add_cell(e.row, e.col, e.cell);
    const Grid expected = one_by_one.finish();

    GridBuilder in_lists;
    start(in_lists);
    in_lists.set_rows_seen(std::uint64_t{c.rows} * 300, c.rows);
    const std::uint32_t max_row = cells.back().row;
    in_lists.expect_run(max_row, c.cols - 1, cells.size(), cells.size());
    const bool in_place = in_lists.prepare_slots_through(max_row, c.cols - 1);
    EXPECT_EQ(in_place, c.in_place);
    if (in_place) {
      const std::size_t half = cells.size() / 2;
      in_lists.store_ascending(std::span(cells).first(half));
      in_lists.store_ascending(std::span(cells).subspan(half));
      in_lists.note_stored(cells.size(), cells.size(), max_row, c.cols - 1);
    } else {
      for (const auto& e : cells) in_lists.add_cell(e.row, e.col, e.cell);
    }
    const Grid got = in_lists.finish();
    EXPECT_EQ(got.is_dense(), expected.is_dense());
    EXPECT_EQ(got.nrows(), expected.nrows());
    EXPECT_EQ(got.ncols(), expected.ncols());
    EXPECT_EQ(got.cell_count(), expected.cell_count());
    std::uint64_t differing = 0;
    expected.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
      const Cell* other = got.get_cell(row, col);
      if (other == nullptr || !(*other == cell)) ++differing;
    });
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
}  // namespace gridlark
