#include "core/src/align/keyed/duplicate_key_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <tuple>

#include "core/src/diff/diff_config.h"
#include "core/src/engine/run_limits.h"
#include "core/src/model/workbook/cells_equal.h"
#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using Rows = std::vector<std::uint32_t>;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Rows iota_rows(std::uint32_t count, std::uint32_t first = 0) {
  Rows rows(count);
  std::iota(rows.begin(), rows.end(), first);
  return rows;
}

Rows all_cols(const Grid& grid) { return iota_rows(grid.ncols()); }

// Every given row once: in a pair or in its side's one-sided list.
void expect_partition(const ClusterMatch& got, const Rows& left, const Rows& right) {
  Rows left_seen = got.left_only, right_seen = got.right_only;
  for (const auto& [l, r] : got.pairs) {
    left_seen.push_back(l);
    right_seen.push_back(r);
  }
  std::ranges::sort(left_seen);
  std::ranges::sort(right_seen);
  Rows left_sorted = left, right_sorted = right;
  std::ranges::sort(left_sorted);
  std::ranges::sort(right_sorted);
  EXPECT_EQ(left_seen, left_sorted);
  EXPECT_EQ(right_seen, right_sorted);
}

struct SmallCase {
  const char* name;
  testing::CellRows old_table;
  testing::CellRows new_table;
  Rows left;
  Rows right;
  Pairs pairs;
  Rows left_only;
  Rows right_only;
};

TEST(MatchDuplicateKeyClusters, SmallClustersTakeTheCheapestAssignment) {
  const SmallCase cases[] = {
      // 4 columns, threshold 3: 1 difference is acceptable, 3 are not.
      {"one_old_two_new",
       {{"k", "1", "2", "3"}},
       {{"k", "1", "2", "9"}, {"k", "7", "8", "9"}},
       {0},
       {0, 1},
       {{0, 0}},
       {},
       {1}},
      {"too_different", {{"k", "1", "2", "3"}}, {{"k", "7", "8", "9"}}, {0}, {0}, {}, {0}, {0}},
      {"no_old_rows", {}, {{"k"}, {"k"}}, {}, {0, 1}, {}, {}, {0, 1}},
      {"no_new_rows", {{"k"}, {"k"}}, {}, {0, 1}, {}, {}, {0, 1}, {}},
      // Costs old 0: [1, 2], old 1: [1, 3] over 6 columns. The greedy would
      // pair (0, 0) and (1, 1) for 4; the assignment pairs crosswise for 3.
      {"assignment_beats_greedy",
       {{"k", "a", "b", "c", "d", "e"}, {"k", "a", "b", "c", "d", "x"}},
       {{"k", "a", "b", "c", "d", "y"}, {"k", "a", "b", "c", "z", "e"}},
       {0, 1},
       {0, 1},
       {{0, 1}, {1, 0}},
       {},
       {}},
      // Rows given out of order keep that order in the lists.
      {"input_order_kept",
       {{"a"}, {"b"}, {"c"}},
       {{"x"}, {"c"}},
       {2, 1, 0},
       {1, 0},
       {{2, 1}},
       {1, 0},
       {0}},
  };
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  for (const SmallCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid old_grid = testing::cell_grid(pool, c.old_table);
    const Grid new_grid = testing::cell_grid(pool, c.new_table);
    const Rows cols = iota_rows(std::max(old_grid.ncols(), new_grid.ncols()));
    const ClusterMatch got =
        match_duplicate_key_clusters(old_grid, new_grid, c.left, c.right, cols);
    EXPECT_EQ(got.pairs, c.pairs);
    EXPECT_EQ(got.left_only, c.left_only);
    EXPECT_EQ(got.right_only, c.right_only);
  }
}

// Over 20 rows the pairing is greedy: cost first, then the lower old row,
// then the lower new row, and the pairs come in the order taken.
TEST(MatchDuplicateKeyClusters, LargeClustersPairGreedilyInCostOrder) {
  Grid old_grid(20, 2), new_grid(20, 2);
  for (std::uint32_t row = 0; row < 20; ++row) {
    old_grid.insert_cell(row, 0, Cell(CellValue::of_number(1), std::nullopt));
    new_grid.insert_cell(row, 0, Cell(CellValue::of_number(1), std::nullopt));
    new_grid.insert_cell(row, 1, Cell(CellValue::of_number(2), std::nullopt));
  }
  old_grid.insert_cell(19, 1,
                       Cell(CellValue::of_number(2), std::nullopt));  // old 19 equals every new row
  const Rows rows = iota_rows(20);
  const ClusterMatch got =
      match_duplicate_key_clusters(old_grid, new_grid, rows, rows, all_cols(old_grid));
  Pairs expected = {{19, 0}};
  for (std::uint32_t row = 0; row < 19; ++row) expected.emplace_back(row, row + 1);
  EXPECT_EQ(got.pairs, expected);
  EXPECT_TRUE(got.left_only.empty());
  EXPECT_TRUE(got.right_only.empty());
}

// The pairing as stated plainly: every acceptable (cost, i, j), sorted, taken
// when both rows are free.
ClusterMatch reference_greedy(const Grid& old_grid, const Grid& new_grid, const Rows& left,
                              const Rows& right, const Rows& cols) {
  const std::size_t threshold = cols.size() / 2 + 1;
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> candidates;
  for (std::size_t i = 0; i < left.size(); ++i) {
    for (std::size_t j = 0; j < right.size(); ++j) {
      std::size_t cost = 0;
      for (const std::uint32_t col : cols) {
        if (!cells_equal(old_grid.placed_cell(left[i], col), new_grid.placed_cell(right[j], col))) ++cost;
      }
      if (cost < threshold) candidates.emplace_back(cost, i, j);
    }
  }
  std::ranges::sort(candidates);
  ClusterMatch out;
  std::vector<bool> left_taken(left.size()), right_taken(right.size());
  for (const auto& [cost, i, j] : candidates) {
    if (left_taken[i] || right_taken[j]) continue;
    left_taken[i] = right_taken[j] = true;
    out.pairs.emplace_back(left[i], right[j]);
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!left_taken[i]) out.left_only.push_back(left[i]);
  }
  for (std::size_t j = 0; j < right.size(); ++j) {
    if (!right_taken[j]) out.right_only.push_back(right[j]);
  }
  return out;
}

// Random clusters over a tiny alphabet, so that equal rows, equal costs and
// unacceptable pairs are all common: the pairing must equal the plain greedy
// exactly, pairs in the same order.
TEST(MatchDuplicateKeyClusters, LargeClustersEqualThePlainGreedy) {
  std::mt19937 rng(11);
  const Cell alphabet[] = {Cell(), Cell(CellValue::of_number(1), std::nullopt),
                           Cell(CellValue::of_number(2), std::nullopt),
                           Cell(std::nullopt, StringId{0}), Cell(CellValue::blank(), std::nullopt)};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t ncols = rng() % 9;
    const std::uint32_t nleft = 1 + rng() % 40, nright = 17 + rng() % 30;
    const std::uint32_t kinds = 2 + rng() % 4;  // fewer kinds: more equal rows
    Grid old_grid(nleft, ncols), new_grid(nright, ncols);
    for (Grid* grid : {&old_grid, &new_grid}) {
      for (std::uint32_t row = 0; row < grid->nrows(); ++row) {
        for (std::uint32_t col = 0; col < ncols; ++col)
          grid->insert_cell(row, col, alphabet[rng() % kinds]);
      }
    }
    Rows left = iota_rows(nleft), right = iota_rows(nright);
    std::ranges::shuffle(left, rng);
    const Rows cols = iota_rows(ncols);
    const bool swap_sides = round % 2 == 1;
    const ClusterMatch got =
        swap_sides ? match_duplicate_key_clusters(new_grid, old_grid, right, left, cols)
                   : match_duplicate_key_clusters(old_grid, new_grid, left, right, cols);
    const ClusterMatch want = swap_sides ? reference_greedy(new_grid, old_grid, right, left, cols)
                                         : reference_greedy(old_grid, new_grid, left, right, cols);
    EXPECT_EQ(got.pairs, want.pairs);
    EXPECT_EQ(got.left_only, want.left_only);
    EXPECT_EQ(got.right_only, want.right_only);
  }
}

// A key shared by 50000 rows on each side: equal rows pair in linear time,
// and the one edited row pairs last, at cost 1.
TEST(MatchDuplicateKeyClusters, HugeClusterOfEqualRows) {
  constexpr std::uint32_t kRows = 50000;
  Grid old_grid(kRows, 3), new_grid(kRows, 3);
  for (std::uint32_t row = 0; row < kRows; ++row) {
    for (Grid* grid : {&old_grid, &new_grid}) {
      grid->insert_cell(row, 0, Cell(CellValue::of_number(7), std::nullopt));
      grid->insert_cell(row, 1, Cell(CellValue::of_number(row % 3), std::nullopt));
    }
  }
  new_grid.insert_cell(4, 2, Cell(CellValue::of_number(1), std::nullopt));
  const Rows rows = iota_rows(kRows);
  const ClusterMatch got =
      match_duplicate_key_clusters(old_grid, new_grid, rows, rows, all_cols(old_grid));
  ASSERT_EQ(got.pairs.size(), kRows);
  EXPECT_TRUE(got.left_only.empty());
  EXPECT_TRUE(got.right_only.empty());
  // Old 4 has 16666 equal new rows (7, 1); the greedy gives it the first free one.
  EXPECT_EQ(got.pairs[0], (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  EXPECT_EQ(got.pairs[4], (std::pair<std::uint32_t, std::uint32_t>{4, 7}));
  expect_partition(got, rows, rows);
}

// Stops after a given number of polls, as the diff's time limit would.
class StopAfter final : public StopCheck {
 public:
  explicit StopAfter(int polls) : left_(polls) {}
  bool should_stop() override {
    ++polls_;
    return --left_ < 0;
  }
  int polls() const { return polls_; }

 private:
  int left_;
  int polls_ = 0;
};

// 50000 different rows per side would take billions of row comparisons; the
// time limit ends the pairing and every row still lands in one place.
TEST(MatchDuplicateKeyClusters, HugeClusterStopsAtTheTimeLimit) {
  constexpr std::uint32_t kRows = 50000;
  Grid old_grid(kRows, 2), new_grid(kRows, 2);
  for (std::uint32_t row = 0; row < kRows; ++row) {
    old_grid.insert_cell(row, 0, Cell(CellValue::of_number(row), std::nullopt));
    old_grid.insert_cell(row, 1, Cell(CellValue::of_number(-1.0 - row), std::nullopt));
    new_grid.insert_cell(row, 0, Cell(CellValue::of_number(kRows + row), std::nullopt));
    new_grid.insert_cell(row, 1, Cell(CellValue::of_number(-1.0 - row), std::nullopt));
  }
  const Rows rows = iota_rows(kRows);
  StopAfter stop(3);
  const ClusterMatch got =
      match_duplicate_key_clusters(old_grid, new_grid, rows, rows, all_cols(old_grid), &stop);
  EXPECT_EQ(stop.polls(), 4);
  // The pairs before the stop are the greedy's own first ones: old row r and
  // new row r share column 1 (cost 1 of 2).
  ASSERT_FALSE(got.pairs.empty());
  EXPECT_LT(got.pairs.size(), 1000u);
  for (std::uint32_t k = 0; k < got.pairs.size(); ++k) {
    EXPECT_EQ(got.pairs[k], (std::pair<std::uint32_t, std::uint32_t>{k, k}));
  }
  expect_partition(got, rows, rows);
}

// The diff's limits controller as the stop check: with a time limit of 0
// seconds the first poll aborts, before any pair is taken.
TEST(MatchDuplicateKeyClusters, HugeClusterUnderAZeroTimeLimit) {
  class ControllerStop final : public StopCheck {
   public:
    ControllerStop(RunLimits& controller, std::vector<std::string>& warnings)
        : controller_(controller), warnings_(warnings) {}
    bool should_stop() override { return controller_.check_timeout(warnings_); }

   private:
    RunLimits& controller_;
    std::vector<std::string>& warnings_;
  };
  constexpr std::uint32_t kRows = 20000;
  Grid old_grid(kRows, 2), new_grid(kRows, 2);
  for (std::uint32_t row = 0; row < kRows; ++row) {
    old_grid.insert_cell(row, 0, Cell(CellValue::of_number(row), std::nullopt));
    new_grid.insert_cell(row, 0, Cell(CellValue::of_number(row + 0.5), std::nullopt));
    new_grid.insert_cell(row, 1, Cell(CellValue::of_number(1), std::nullopt));
    old_grid.insert_cell(row, 1, Cell(CellValue::of_number(1), std::nullopt));
  }
  DiffConfig config = DiffConfig::balanced();
  config.timeout_seconds = 0;
  RunLimits controller = new_run_limits(config, nullptr);
  std::vector<std::string> warnings;
  ControllerStop stop(controller, warnings);
  const Rows rows = iota_rows(kRows);
  const ClusterMatch got =
      match_duplicate_key_clusters(old_grid, new_grid, rows, rows, all_cols(old_grid), &stop);
  EXPECT_TRUE(got.pairs.empty());
  EXPECT_EQ(got.left_only, rows);
  EXPECT_EQ(got.right_only, rows);
  EXPECT_TRUE(controller.aborted());
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(MatchDuplicateKeyClusters, SmallClusterStoppedGetsNoPairs) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Grid grid = testing::cell_grid(pool, {{"a"}, {"b"}});
  const Rows rows = {0, 1};
  StopAfter stop(0);
  const ClusterMatch got =
      match_duplicate_key_clusters(grid, grid, rows, rows, all_cols(grid), &stop);
  EXPECT_TRUE(got.pairs.empty());
  EXPECT_EQ(got.left_only, rows);
  EXPECT_EQ(got.right_only, rows);
}

}  // namespace
}  // namespace gridlark
