/*
 * Checks row alignment by key from small tables with hand-written results up to large random ones
 * held against a simple model. Grids are built from texts or numbers, aligned on chosen key
 * columns, and the pairs, one-sided lists and clusters are compared, mostly with their order. Text
 * keys are compared by pool id, so the grids and the expected keys of a test must share one pool.
 * The last tests exercise the key index and the conversion of keys to cell values directly.
 */
#include "core/src/align/keyed/keyed_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "core/src/align/keyed/key_index.h"
#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using testing::cell_from_text;

using Rows = std::vector<std::uint32_t>;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// One key column holding the given texts, one row each.
Grid key_column(StringPool& pool, const std::vector<std::string>& keys) {
  // The row number is the position in `keys`, so the expected results can be read straight off the
  // lists.
  Grid grid(static_cast<std::uint32_t>(keys.size()), 1);
  for (std::uint32_t row = 0; row < keys.size(); ++row)
    grid.insert_cell(row, 0, cell_from_text(pool, keys[row]));
  return grid;
}

// Holds the key as text, since its pool id is known only once the test has a pool.
struct ExpectedCluster {
  std::string key;
  Rows left_rows;
  Rows right_rows;
};

// The fields follow the order of the initializers below: both key lists, then pairs, left-only
// rows, right-only rows and clusters.
struct Case {
  const char* name;
  std::vector<std::string> left;
  std::vector<std::string> right;
  Pairs matched;
  Rows left_only;
  Rows right_only;
  std::vector<ExpectedCluster> clusters;
};

TEST(AlignByKeys, SplitsRowsByKeyOccurrence) {
  // In "twice_on_right_only", A has no left row but two right rows, so it is a cluster with an
  // empty left side and not two right-only rows.
  const Case cases[] = {
      {"shuffled", {"A", "B", "C"}, {"C", "A", "B"}, {{0, 1}, {1, 2}, {2, 0}}, {}, {}, {}},
      {"one_removed_one_added", {"A", "B", "C"}, {"B", "C", "D"}, {{1, 0}, {2, 1}}, {0}, {2}, {}},
      {"twice_on_left", {"A", "A", "B"}, {"A", "B"}, {{2, 1}}, {}, {}, {{"A", {0, 1}, {0}}}},
      {"twice_on_right_only", {"B"}, {"A", "B", "A"}, {{0, 1}}, {}, {}, {{"A", {}, {0, 2}}}},
      {"twice_on_each_side",
       {"A", "B", "A"},
       {"A", "A", "C"},
       {},
       {1},
       {2},
       {{"A", {0, 2}, {0, 1}}}},
      // Left keys first by their first left row, then right-only keys.
      {"cluster_order",
       {"X", "Y", "Y", "X"},
       {"Z", "Z", "Y"},
       {},
       {},
       {},
       {{"X", {0, 3}, {}}, {"Y", {1, 2}, {2}}, {"Z", {}, {0, 1}}}},
      {"empty_grids", {}, {}, {}, {}, {}, {}},
  };
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  // Column 0 is the only column these grids have, so a key has a single part.
  const std::uint32_t key_columns[] = {0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyedAlignment got =
        align_by_keys(key_column(pool, c.left), key_column(pool, c.right), key_columns);
    EXPECT_EQ(got.matched, c.matched);
    EXPECT_EQ(got.left_only, c.left_only);
    EXPECT_EQ(got.right_only, c.right_only);
    // The sizes must agree before the loop indexes both lists with the same `k`.
    ASSERT_EQ(got.clusters.size(), c.clusters.size());
    for (std::size_t k = 0; k < c.clusters.size(); ++k) {
      // Interning the expected text in the pool that built the grids gives the id stored in the
      // key's payload.
      EXPECT_EQ(got.clusters[k].key, (Key{{KeyKind::Text, pool.intern(c.clusters[k].key)}}));
      EXPECT_EQ(got.clusters[k].left_rows, c.clusters[k].left_rows);
      EXPECT_EQ(got.clusters[k].right_rows, c.clusters[k].right_rows);
    }
  }
}

// Cells hold the numbers unrounded and without a formula, so any rounding seen in a result comes
// from building the keys.
Grid number_column(const std::vector<double>& numbers) {
  Grid grid(static_cast<std::uint32_t>(numbers.size()), 1);
  for (std::uint32_t row = 0; row < numbers.size(); ++row) {
    grid.insert_cell(row, 0, Cell(CellValue::of_number(numbers[row]), std::nullopt));
  }
  return grid;
}

// Numbers equal to 15 significant digits are one key; so are all NaNs and
// both zeros. Numbers that differ in the 15th digit are not.
TEST(AlignByKeys, NumbersMatchByTheValueRule) {
  const double quiet_nan = std::numeric_limits<double>::quiet_NaN();
  // Differs from the quiet NaN in its bits, so the two match only if keys reduce all NaNs to one
  // payload.
  const double other_nan = -std::numeric_limits<double>::signaling_NaN();
  const std::uint32_t key_columns[] = {0};
  const KeyedAlignment got = align_by_keys(
      number_column({1.0, 0.0, quiet_nan, 2.00000000000001}),
      number_column({-0.0, 1.0000000000000002, other_nan, 2.00000000000002}), key_columns);
  // Left 1.0 pairs with 1.0000000000000002 in right row 1, left 0.0 with -0.0 in right row 0, and
  // the two NaNs with each other.
  EXPECT_EQ(got.matched, (Pairs{{0, 1}, {1, 0}, {2, 2}}));
  // 2.00000000000001 and 2.00000000000002 stay apart after rounding, so row 3 is one-sided on both
  // sides.
  EXPECT_EQ(got.left_only, Rows{3});
  EXPECT_EQ(got.right_only, Rows{3});
}

// A missing cell, a formula-only cell and a Blank value are the same key
// part, so such rows share one key and form a cluster.
TEST(AlignByKeys, EmptyKeyCellsShareOneKey) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  // The second column is not a key column; its texts differ between rows that are still expected
  // to share a key.
  const Grid left =
      testing::cell_grid(pool, {{"", "x"}, {"=A1", "y"}, {"~blank", "z"}, {"k", "w"}});
  const Grid right = testing::cell_grid(pool, {{"k", "w"}, {"", "x"}});
  const std::uint32_t key_columns[] = {0};
  const KeyedAlignment got = align_by_keys(left, right, key_columns);
  // "k" occurs once on each side, in left row 3 and right row 0, so it matches despite the cluster
  // beside it.
  EXPECT_EQ(got.matched, (Pairs{{3, 0}}));
  ASSERT_EQ(got.clusters.size(), 1u);
  // A default `KeyValue` is `Blank` with payload 0, the one form that all three kinds of empty key
  // cell must take.
  EXPECT_EQ(got.clusters[0].key, Key{KeyValue{}});
  EXPECT_EQ(got.clusters[0].left_rows, (Rows{0, 1, 2}));
  EXPECT_EQ(got.clusters[0].right_rows, Rows{1});
}

// Keys take their columns in the given order, and a column beyond a grid's
// width reads as Blank rather than failing.
TEST(AlignByKeys, CompositeKeys) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Grid left = testing::cell_grid(pool, {{"A", "1", "p"}, {"A", "2", "q"}, {"B", "1", "r"}});
  const Grid right = testing::cell_grid(pool, {{"A", "2", "q"}, {"B", "1", "s"}, {"A", "1", "p"}});
  // The second column leads, so the left keys are (1, A), (2, A), (1, B) and the right keys (2,
  // A), (1, B), (1, A).
  const std::uint32_t by_both[] = {1, 0};
  const KeyedAlignment got = align_by_keys(left, right, by_both);
  // Left row 2 pairs with right row 1 although their third columns hold "r" and "s": only key
  // columns decide a match.
  EXPECT_EQ(got.matched, (Pairs{{0, 2}, {1, 0}, {2, 1}}));
  EXPECT_TRUE(got.clusters.empty());

  // Both grids have three columns, so column 7 adds a `Blank` part to each key and rows are told
  // apart by column 0 alone.
  const std::uint32_t with_missing_column[] = {0, 7};
  const KeyedAlignment wide = align_by_keys(left, right, with_missing_column);
  // B still occurs once per side, while A now occurs twice on each side and moves from pairs into
  // a cluster.
  EXPECT_EQ(wide.matched, (Pairs{{2, 1}}));
  ASSERT_EQ(wide.clusters.size(), 1u);
  EXPECT_EQ(wide.clusters[0].key, (Key{{KeyKind::Text, pool.intern("A")}, KeyValue{}}));
}

// Against a count of each key on each side, over random keys with many
// repeats: every row lands in exactly one place, in the place its counts say.
TEST(AlignByKeys, EveryRowInExactlyOnePlace) {
  // A fixed seed makes each run draw the same tables, so a failing round can be repeated.
  std::mt19937 rng(7);
  const std::uint32_t key_columns[] = {0};
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Sizes run from 0 to 39, which lets a side be empty. With only 12 possible keys, a longer
    // table is bound to repeat some.
    std::vector<double> left_keys(rng() % 40), right_keys(rng() % 40);
    for (double& k : left_keys) k = static_cast<double>(rng() % 12);
    for (double& k : right_keys) k = static_cast<double>(rng() % 12);
    const KeyedAlignment got =
        align_by_keys(number_column(left_keys), number_column(right_keys), key_columns);

    // Counts how often each row turns up in the result, over all four lists.
    std::vector<int> left_place(left_keys.size(), 0), right_place(right_keys.size(), 0);
    const auto count = [](const std::vector<double>& keys, double k) {
      return std::ranges::count(keys, k);
    };
    for (const auto& [l, r] : got.matched) {
      ++left_place[l];
      ++right_place[r];
      // Whole numbers below 12 are unchanged by the rounding of keys, so comparing the raw doubles
      // is the same as comparing keys.
      EXPECT_EQ(left_keys[l], right_keys[r]);
      EXPECT_EQ(count(left_keys, left_keys[l]), 1);
      EXPECT_EQ(count(right_keys, right_keys[r]), 1);
    }
    for (const std::uint32_t l : got.left_only) {
      ++left_place[l];
      EXPECT_EQ(count(left_keys, left_keys[l]), 1);
      EXPECT_EQ(count(right_keys, left_keys[l]), 0);
    }
    for (const std::uint32_t r : got.right_only) {
      ++right_place[r];
      EXPECT_EQ(count(left_keys, right_keys[r]), 0);
      EXPECT_EQ(count(right_keys, right_keys[r]), 1);
    }
    for (const KeyCluster& cluster : got.clusters) {
      // One side with two rows is enough for a cluster; the other may have one or none.
      EXPECT_GE(std::max(cluster.left_rows.size(), cluster.right_rows.size()), 2u);
      for (const std::uint32_t l : cluster.left_rows) ++left_place[l];
      for (const std::uint32_t r : cluster.right_rows) ++right_place[r];
    }
    // A count of 0 means a lost row, and 2 a row placed twice.
    EXPECT_TRUE(std::ranges::all_of(left_place, [](int n) { return n == 1; }));
    EXPECT_TRUE(std::ranges::all_of(right_place, [](int n) { return n == 1; }));
    // Pairs compare by their first member first, so this checks the ascending order of left rows.
    EXPECT_TRUE(std::ranges::is_sorted(got.matched));
  }
}

// Tables far larger than the pieces the work is split into, aligned over
// some of their rows, against a plain map of each key's rows: the same
// pairs, lists and clusters in the same order.
TEST(AlignByKeys, LargeTablesMatchAPlainReference) {
  std::mt19937 rng(11);
  const std::uint32_t key_columns[] = {0};
  // Keys are drawn from 0 up to 1.25 times n: below 87500 for 70000 rows and below 75000 for
  // 60000. The tables therefore share many keys, and the larger one can hold some the other
  // cannot.
  const auto table = [&](std::uint32_t n) {
    std::vector<double> keys(n);
    // Mostly distinct keys, some repeated, some on one side only.
    for (double& k : keys) k = static_cast<double>(rng() % (n + n / 4));
    return keys;
  };
  // The number of distinct left keys runs to tens of thousands, more than the 16384 placed in one
  // task, so the result is joined from several parts.
  const std::vector<double> left_keys = table(70000), right_keys = table(60000);
  const auto some_rows = [&](std::size_t n) {
    Rows rows;
    for (std::uint32_t row = 0; row < n; ++row) {
      // Leaves out about one row in ten, so a row's place in the list soon differs from its grid
      // row.
      if (rng() % 10 != 0) rows.push_back(row);
    }
    return rows;
  };
  const Rows left_rows = some_rows(left_keys.size()), right_rows = some_rows(right_keys.size());
  const KeyedAlignment got = align_by_keys(number_column(left_keys), left_rows,
                                           number_column(right_keys), right_rows, key_columns);

  // Keys in order of first appearance, left rows first, with their rows.
  std::vector<double> order;
  std::map<double, std::pair<Rows, Rows>> rows_of;
  // `i` is the place in the list and `left_rows[i]` the grid row. The key is read by grid row, but
  // the place is recorded, as the result holds places.
  for (std::uint32_t i = 0; i < left_rows.size(); ++i) {
    auto& entry = rows_of[left_keys[left_rows[i]]];
    // Only left rows have been entered so far, so an empty left list means the key is new.
    if (entry.first.empty()) order.push_back(left_keys[left_rows[i]]);
    entry.first.push_back(i);
  }
  for (std::uint32_t i = 0; i < right_rows.size(); ++i) {
    auto& entry = rows_of[right_keys[right_rows[i]]];
    // A key from the left is already in `order`; only one with no rows on either side yet is
    // added.
    if (entry.first.empty() && entry.second.empty()) order.push_back(right_keys[right_rows[i]]);
    entry.second.push_back(i);
  }
  KeyedAlignment want;
  // Walking keys by first appearance yields the required order of each list without sorting.
  for (const double key : order) {
    const auto& [lefts, rights] = rows_of[key];
    if (lefts.size() >= 2 || rights.size() >= 2) {
      // The keys are small whole numbers that rounding leaves alone, so their own bits are the
      // expected payload.
      want.clusters.push_back({{{KeyKind::Number, std::bit_cast<std::uint64_t>(key)}}, lefts, rights});
    } else if (lefts.size() == 1 && rights.size() == 1) {
      want.matched.emplace_back(lefts[0], rights[0]);
    } else if (lefts.size() == 1) {
      want.left_only.push_back(lefts[0]);
    } else {
      want.right_only.push_back(rights[0]);
    }
  }
  // Guards the test itself: without many clusters and right-only rows, the order checks below
  // would prove little.
  ASSERT_GT(want.clusters.size(), 1000u);
  ASSERT_GT(want.right_only.size(), 1000u);
  EXPECT_EQ(got.matched, want.matched);
  EXPECT_EQ(got.left_only, want.left_only);
  EXPECT_EQ(got.right_only, want.right_only);
  ASSERT_EQ(got.clusters.size(), want.clusters.size());
  for (std::size_t c = 0; c < want.clusters.size(); ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(got.clusters[c].key, want.clusters[c].key);
    EXPECT_EQ(got.clusters[c].left_rows, want.clusters[c].left_rows);
    EXPECT_EQ(got.clusters[c].right_rows, want.clusters[c].right_rows);
  }
}

// Ids follow first appearance: "b" in row 0 gets id 0 and "a" in row 1 gets id 1.
TEST(KeyIndex, FindsRowsOfAKey) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Grid grid = testing::cell_grid(pool, {{"b"}, {"a"}, {"b"}});
  const std::uint32_t key_columns[] = {0};
  const std::uint32_t every_row[] = {0, 1, 2};
  const KeyIndex index = build_key_index(grid, every_row, key_columns);
  ASSERT_EQ(index.key_count(), 2u);
  const KeyValue b{KeyKind::Text, pool.intern("b")};
  EXPECT_EQ(index.find(std::span(&b, 1)), 0u);
  EXPECT_EQ(std::vector(index.rows_of_key(0).begin(), index.rows_of_key(0).end()), (Rows{0, 2}));
  const KeyValue c{KeyKind::Text, pool.intern("c")};
  // The text "c" is in the pool but in no cell, so its key is looked up and not found.
  EXPECT_EQ(index.find(std::span(&c, 1)), std::nullopt);
  // Over some rows, the index numbers them by their place in the list.
  const std::uint32_t some_rows[] = {2, 1};
  const KeyIndex part = build_key_index(grid, some_rows, key_columns);
  ASSERT_EQ(part.key_count(), 2u);
  // The list starts with grid row 2, which holds "b", so "b" again has id 0; place 1 is grid row
  // 1, holding "a", with id 1.
  EXPECT_EQ(part.find(std::span(&b, 1)), 0u);
  EXPECT_EQ(part.key_id_of_row(1), 1u);
}

TEST(KeyValuesToCellValues, BlankBecomesAbsent) {
  // The text id 7 comes from no pool: the conversion passes ids through without looking them up.
  const Key key = {{KeyKind::Number, std::bit_cast<std::uint64_t>(5.0)},
                   {},
                   {KeyKind::Text, 7},
                   {KeyKind::Bool, 1}};
  const std::vector<std::optional<CellValue>> got = key_values_to_cell_values(key);
  ASSERT_EQ(got.size(), 4u);
  ASSERT_TRUE(got[0]);
  EXPECT_TRUE(cell_values_equal(*got[0], CellValue::of_number(5.0)));
  // The blank part still takes up an entry, so the values stay in line with the key columns.
  EXPECT_FALSE(got[1]);
  ASSERT_TRUE(got[2]);
  EXPECT_TRUE(cell_values_equal(*got[2], CellValue::of_text(7)));
  ASSERT_TRUE(got[3]);
  EXPECT_TRUE(cell_values_equal(*got[3], CellValue::of_bool(true)));
}

}  // namespace
}  // namespace gridlark
