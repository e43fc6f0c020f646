/*
 * Builds small grids in which one letter stands for a whole column, so that a case reads as two
 * strings such as ABC against AXBC, and checks which column changes are recognised and at which
 * indices. Moved blocks are looked for on the grids directly, while the single-column and the full
 * alignment run on pairs of views. The grids of a test intern their texts in one shared pool and
 * are compared under the balanced config. Patterns that must be turned down stand beside the
 * accepted ones, because an empty answer is a result of its own.
 */
#include "core/src/align/column_alignment/column_alignment.h"

#include <gtest/gtest.h>

#include "core/src/align/moves/column_block_move.h"
#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using Pairs = std::vector<IndexPair>;
using Indices = std::vector<std::uint32_t>;

// Four rows; each letter a column of four cells "<letter><row>", '.' an
// empty column. `row_order` permutes the rows.
Grid column_grid(StringPool& pool, std::string_view letters, std::vector<int> row_order = {0, 1, 2, 3}) {
  static const char* kRowTexts[4] = {"0", "1", "2", "3"};
  Grid grid(4, static_cast<std::uint32_t>(letters.size()));
  for (std::uint32_t col = 0; col < letters.size(); ++col) {
    // A skipped column still counts in the grid's width: "AB..." is five columns wide with three
    // of them empty, which is what puts it past one half.
    if (letters[col] == '.') continue;
    for (std::uint32_t row = 0; row < 4; ++row) {
      // The order {2, 0, 3, 1} makes column A read A2, A0, A3, A1: the same four cells, at other
      // rows.
      const std::string t = std::string(1, letters[col]) + kRowTexts[row_order[row]];
      grid.insert_cell(row, col, Cell(CellValue::of_text(pool.intern(t)), std::nullopt));
    }
  }
  return grid;
}

struct Views {
  Views(const Grid& old_grid, const Grid& new_grid, const DiffConfig& config)
      : old_view(build_grid_view(old_grid, config)), new_view(build_grid_view(new_grid, config)) {}
  GridView old_view, new_view;
};

TEST(ColumnBlockMove, FindsOneMovedBlockByContent) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  const Grid base = column_grid(pool, "ABCD");
  struct Case {
    const char* name;
    Grid new_grid;
    std::optional<ColumnBlockMove> expected;
  };
  // Each reordering can be read two ways, and the narrower block is expected: ACDB is B going from
  // index 1 to 3, not C and D going left, and ADBC is D going from 3 to 1. ACXB also carries B to
  // the end, but D has become X, so the contents no longer agree.
  Case cases[] = {
      {"moved_right", column_grid(pool, "ACDB"), ColumnBlockMove{1, 3, 1}},
      {"moved_left", column_grid(pool, "ADBC"), ColumnBlockMove{3, 1, 1}},
      {"rows_shuffled_nothing_moved", column_grid(pool, "ABCD", {2, 0, 3, 1}), std::nullopt},
      {"edited_not_moved", column_grid(pool, "ACXB"), std::nullopt},
      {"other_width", column_grid(pool, "ABCDE"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_column_block_move_from_grids(base, c.new_grid, config), c.expected);
  }
  // The content signature ignores the row order; the view's does not.
  const Grid shuffled = column_grid(pool, "ABCD", {2, 0, 3, 1});
  EXPECT_EQ(compute_column_records(base), compute_column_records(shuffled));
  EXPECT_NE(base.col_sig(0), shuffled.col_sig(0));
  // More than half the columns empty.
  EXPECT_EQ(detect_column_block_move_from_grids(column_grid(pool, "AB..."), column_grid(pool, "BA..."), config),
            std::nullopt);
}

TEST(ColumnAlignment, SingleColumnChange) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  {
    const Grid old_grid = column_grid(pool, "ABC");
    const Grid new_grid = column_grid(pool, "AXBC");
    Views v(old_grid, new_grid, config);
    const auto inserted = align_single_column_change(v.old_view, v.new_view, config);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->matched, (Pairs{{0, 0}, {1, 2}, {2, 3}}));
    EXPECT_EQ(inserted->inserted, (Indices{1}));
    EXPECT_TRUE(inserted->deleted.empty());
    // With the views swapped the same X is a deletion, and its index now counts in the old view.
    const auto deleted = align_single_column_change(v.new_view, v.old_view, config);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->deleted, (Indices{1}));
  }
  {
    const Grid old_grid = column_grid(pool, "ABC");
    const Grid appended = column_grid(pool, "ABCX");
    Views v(old_grid, appended, config);
    // No unchanged column follows X here, so the change has to be found at the very end of the
    // wider side.
    const auto result = align_single_column_change(v.old_view, v.new_view, config);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->inserted, (Indices{3}));
  }
  // Each string breaks one condition: AXYBC is two columns wider, AXC has the old width with B
  // replaced, and AXBD is one wider but also turns C into D.
  for (std::string_view other : {"AXYBC", "AXC", "AXBD"}) {
    SCOPED_TRACE(other);
    const Grid old_grid = column_grid(pool, "ABC");
    const Grid new_grid = column_grid(pool, other);
    Views v(old_grid, new_grid, config);
    EXPECT_FALSE(align_single_column_change(v.old_view, v.new_view, config));
  }
}

TEST(ColumnAlignment, KeepsAlignmentsThatExplainTheChangeByColumns) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  const Grid old_grid = column_grid(pool, "ABCDEF");
  struct Case {
    const char* name;
    Grid new_grid;
    bool accepted;
  };
  // In YZWVUFX only F keeps its content, so the changed pairs outnumber the equal ones although
  // the grid did gain a column. ABCYEF has neither an inserted or deleted column nor a move to
  // report.
  Case cases[] = {
      {"one_inserted", column_grid(pool, "ABXCDEF"), true},
      // One edited column beside the inserted one must not discard the
      // alignment of the five unchanged ones.
      {"inserted_and_one_edited", column_grid(pool, "YBXCDEF"), true},
      {"inserted_and_most_edited", column_grid(pool, "YZWVUFX"), false},
      {"only_edited", column_grid(pool, "ABCYEF"), false},
      {"nothing_changed", column_grid(pool, "ABCDEF"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Views v(old_grid, c.new_grid, config);
    EXPECT_EQ(align_columns(v.old_view, v.new_view, config, pool).has_value(), c.accepted);
  }
  Views v(old_grid, column_grid(pool, "YBXCDEF"), config);
  const auto result = align_columns(v.old_view, v.new_view, config, pool);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->inserted, (Indices{2}));
  // The edited first column stays the pair (0, 0) and is not split into a deletion and an
  // insertion; C to F shift right by one behind X.
  EXPECT_EQ(result->matched, (Pairs{{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}));
}

}  // namespace
}  // namespace gridlark
