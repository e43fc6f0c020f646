// The database-mode operations working together as a driver uses them: the
// table region, the key columns mapped into it, its rows aligned by key,
// duplicate-key clusters paired, and paired cells compared.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/src/align/keyed/duplicate_key_match.h"
#include "core/src/align/keyed/key_detection.h"
#include "core/src/align/keyed/keyed_alignment.h"
#include "core/src/align/keyed/keyed_grid_cut.h"
#include "core/src/align/keyed/keyed_region.h"
#include "core/src/model/workbook/cells_equal.h"
#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using Rows = std::vector<std::uint32_t>;
using Positions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// What a keyed diff of the table would report, in sheet coordinates. The
// header row has a key too ("id"), so it matches itself.
struct KeyedOutcome {
  Positions edits;  // (new row, column), by new row then column
  Rows removed;     // old rows
  Rows added;       // new rows
  // Every cluster the alignment returned counts, also one whose rows all pair up equal.
  std::size_t clusters = 0;
};

// Runs the steps in the order they depend on: region, key mapping, alignment, cluster pairing,
// cell comparison. An outcome with nothing in it is also what comes back when no region is found
// or the keys do not map into its columns, so a test that expects no edits should check the region
// separately.
KeyedOutcome keyed_compare(const Grid& old_grid, const Grid& new_grid, const Rows& keys) {
  KeyedOutcome out;
  const std::optional<KeyedRegion> region = key_complete_rows(old_grid, new_grid, keys);
  if (!region) return out;
  if (!map_key_columns(keys, region->cols)) return out;
  const KeyedAlignment alignment =
      align_by_keys(old_grid, region->old_rows, new_grid, region->new_rows, keys);
  // The alignment numbers rows by their place in the region's row lists, while the grids are read
  // by sheet row. Each index must pass through the list of its own side before it is used on a
  // grid.
  const auto old_row = [&](std::uint32_t i) { return region->old_rows[i]; };
  const auto new_row = [&](std::uint32_t i) { return region->new_rows[i]; };

  Positions pairs;
  for (const auto& [l, r] : alignment.matched) pairs.emplace_back(old_row(l), new_row(r));
  for (const std::uint32_t l : alignment.left_only) out.removed.push_back(old_row(l));
  for (const std::uint32_t r : alignment.right_only) out.added.push_back(new_row(r));
  // Cluster rows are turned into sheet rows before the matching, so the pairs and leftovers it
  // returns are sheet rows already and are appended without another translation.
  for (const KeyCluster& cluster : alignment.clusters) {
    Rows lefts, rights;
    for (const std::uint32_t l : cluster.left_rows) lefts.push_back(old_row(l));
    for (const std::uint32_t r : cluster.right_rows) rights.push_back(new_row(r));
    const ClusterMatch match =
        match_duplicate_key_clusters(old_grid, new_grid, lefts, rights, region->cols);
    pairs.insert(pairs.end(), match.pairs.begin(), match.pairs.end());
    out.removed.insert(out.removed.end(), match.left_only.begin(), match.left_only.end());
    out.added.insert(out.added.end(), match.right_only.begin(), match.right_only.end());
  }
  out.clusters = alignment.clusters.size();
  for (const auto& [l, r] : pairs) {
    // Key columns are compared here too, so paired rows whose keys match but whose key cells are
    // unequal would show up as edits.
    for (const std::uint32_t col : region->cols) {
      if (!cells_equal(old_grid.placed_cell(l, col), new_grid.placed_cell(r, col))) {
        out.edits.emplace_back(r, col);
      }
    }
  }
  // Cluster results were appended after the matched rows, so the lists are sorted to make the
  // expected values independent of the order of pairing.
  std::ranges::sort(out.edits);
  std::ranges::sort(out.removed);
  std::ranges::sort(out.added);
  return out;
}

// One pair of tables and its expected outcome; rows count from the header as row 0, and edits use
// the new side's rows.
struct Case {
  const char* name;
  testing::CellRows old_table;
  testing::CellRows new_table;
  Positions edits;
  Rows removed;
  Rows added;
  std::size_t clusters;
};

TEST(KeyedOps, KeyedComparisonOfTables) {
  // In the shuffled case, key 2 goes from old row 2 to new row 3 and its amount from 20 to 25,
  // giving edit {3, 1}. With key 7 twice on each side, old row 3 equals new row 1, which leaves
  // old row 1 for new row 2, where only the note differs: {2, 2}. One old row against two new ones
  // is still a cluster: the equal row 2 is paired and row 1 is added.
  const Case cases[] = {
      {"shuffled_one_amount_changed",
       {{"id", "amount"}, {"1", "10"}, {"2", "20"}, {"3", "30"}},
       {{"id", "amount"}, {"3", "30"}, {"1", "10"}, {"2", "25"}},
       {{3, 1}},
       {},
       {},
       0},
      {"key_removed_and_added",
       {{"id", "amount"}, {"1", "10"}, {"2", "20"}},
       {{"id", "amount"}, {"3", "30"}, {"1", "10"}},
       {},
       {2},
       {1},
       0},
      {"key_twice_each_side_one_edit",
       {{"id", "amount", "note"}, {"7", "10", "a"}, {"8", "5", "x"}, {"7", "20", "b"}},
       {{"id", "amount", "note"}, {"7", "20", "b"}, {"7", "10", "c"}, {"8", "5", "x"}},
       {{2, 2}},
       {},
       {},
       1},
      {"key_once_then_twice",
       {{"id", "amount", "note"}, {"7", "10", "a"}},
       {{"id", "amount", "note"}, {"7", "99", "z"}, {"7", "10", "a"}},
       {},
       {},
       {1},
       1},
      {"keys_equal_to_15_digits",
       {{"id", "amount"}, {"1", "10"}},
       {{"id", "amount"}, {"1.0000000000000002", "10"}},
       {},
       {},
       {},
       0},
  };
  // The cell comparison takes no pool, so both grids of a case are built from the same one.
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid old_grid = testing::cell_grid(pool, c.old_table);
    const Grid new_grid = testing::cell_grid(pool, c.new_table);
    const KeyedOutcome got = keyed_compare(old_grid, new_grid, {0});
    EXPECT_EQ(got.edits, c.edits);
    EXPECT_EQ(got.removed, c.removed);
    EXPECT_EQ(got.added, c.added);
    EXPECT_EQ(got.clusters, c.clusters);
  }
}

// Keys detected on a table with an id column drive the same comparison.
TEST(KeyedOps, DetectedKeysAlignShuffledRows) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Grid old_grid = testing::cell_grid(
      pool,
      {{"region", "order_id", "amount"}, {"N", "a1", "10"}, {"S", "a2", "10"}, {"N", "a3", "5"}});
  const Grid new_grid = testing::cell_grid(
      pool,
      {{"region", "order_id", "amount"}, {"N", "a3", "5"}, {"N", "a1", "10"}, {"S", "a2", "12"}});
  // Only the old grid is examined, and the result is used on both sides. Region repeats "N" and
  // amount repeats "10", so order_id, column 1, is the only column with distinct values.
  const Rows keys = detect_key_columns(old_grid, pool);
  ASSERT_EQ(keys, Rows{1});
  // Key a2 moves from old row 2 to new row 3, where its amount is 12 instead of 10.
  EXPECT_EQ(keyed_compare(old_grid, new_grid, keys).edits, (Positions{{3, 2}}));
}

// A row with a blank key is not part of the table: it lies outside the
// region and is kept by the cut that removes the region.
TEST(KeyedOps, BlankKeyRowFallsOutsideTheTable) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  const Grid old_grid =
      testing::cell_grid(pool, {{"id", "amount"}, {"1", "10"}, {"2", "20"}, {"", "total"}});
  const Grid new_grid =
      testing::cell_grid(pool, {{"id", "amount"}, {"1", "10"}, {"2", "20"}, {"", "sum"}});
  const Rows keys = {0};
  const std::optional<KeyedRegion> region = key_complete_rows(old_grid, new_grid, keys);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->old_rows, (Rows{0, 1, 2}));
  // The region's ends are inclusive; the blank-key row 3 lies just below this rectangle.
  const CellRect rect{region->row_start, region->row_end, region->col_start, region->col_end};
  EXPECT_TRUE(has_cells_outside_rect(old_grid, rect));
  const Grid old_rest = grid_without_rect(old_grid, rect);
  const Grid new_rest = grid_without_rect(new_grid, rect);
  // Only "total" is left, as the blank key adds nothing to the count.
  EXPECT_EQ(old_rest.cell_count(), 1u);
  // The cut keeps cells at their sheet positions, so the leftovers can be compared place by place.
  EXPECT_FALSE(cells_equal(old_rest.placed_cell(3, 1), new_rest.placed_cell(3, 1)));
  // Pairs come only from key-complete rows, so the change from "total" to "sum" is no keyed edit.
  EXPECT_TRUE(keyed_compare(old_grid, new_grid, keys).edits.empty());
}

}  // namespace
}  // namespace gridlark
