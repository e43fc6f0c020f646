/*
 * Checks pairing in place on small grids whose exact alignment is written out by hand. Each test
 * builds an old and a new grid on one string pool, turns both into views, and hands the pairing
 * call an alignment that it edits in place. The returned pairs and the edited alignment are then
 * compared with what is expected, so a pair that is reported but not moved out of the deleted and
 * inserted lists, or the reverse, fails. Rows are covered by a table of cases and by long
 * generated stretches, columns by two tests of their own.
 */
#include "core/src/align/alignment/same_place_pairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/testing/alignment_records.h"
#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using testing::CellRows;
using testing::cell_grid;
using Pairs = std::vector<IndexPair>;
using Indices = std::vector<std::uint32_t>;

// The alignment an exact aligner gives (matched, inserted, deleted, moves),
// before pairing; the pairs made and the alignment after.
struct Case {
  const char* name;
  CellRows old_rows, new_rows;
  AlignmentResult before;
  // Holds just the pairs the call creates. A matched pair that merely slides, as {6, 5} becoming
  // {6, 6} in the repeated neighbour case, shows up in `after` but not here.
  Pairs made;
  AlignmentResult after;
  // Last, so that a case can leave it out. The default is far above the product of any stretch in
  // the table; the case that sets 1 has one old row against two new ones, a product of 2, and so
  // is not compared.
  std::uint64_t cell_limit = 20000;
};

// In the swapped case both {1, 2} and {2, 1} agree in two cells of three, but they cross, so an
// ordered pairing can keep just one; the table fixes {2, 1} as the one kept. In the case of two
// similar rows, old b 2 y agrees with b 7 w in one cell and with b 2 w in two, so new row 2 is
// taken.
TEST(SamePlacePairing, Rows) {
  const Case cases[] = {
      {"equal stretches pair by position",
       {{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}},
       {{"a", "1", "x"}, {"q", "8", "w"}, {"c", "3", "z"}},
       {{{0, 0}, {2, 2}}, {1}, {1}, {}},
       {{1, 1}},
       {{{0, 0}, {1, 1}, {2, 2}}, {}, {}, {}}},
      {"rows that swapped places and changed: by similarity, not by position",
       {{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}, {"d", "4", "w"}},
       {{"a", "1", "x"}, {"c", "3", "Z"}, {"b", "2", "Y"}, {"d", "4", "w"}},
       {{{0, 0}, {3, 3}}, {1, 2}, {1, 2}, {}},
       {{2, 1}},
       {{{0, 0}, {2, 1}, {3, 3}}, {2}, {1}, {}}},
      {"row inserted above an edited row: the similar row pairs",
       {{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}},
       {{"a", "1", "x"}, {"n", "9", "v"}, {"b", "2", "EDIT"}, {"c", "3", "z"}},
       {{{0, 0}, {2, 3}}, {1, 2}, {1}, {}},
       {{1, 2}},
       {{{0, 0}, {1, 2}, {2, 3}}, {1}, {}, {}}},
      {"the more agreeing of two similar rows wins",
       {{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}},
       {{"a", "1", "x"}, {"b", "7", "w"}, {"b", "2", "w"}, {"c", "3", "z"}},
       {{{0, 0}, {2, 3}}, {1, 2}, {1}, {}},
       {{1, 2}},
       {{{0, 0}, {1, 2}, {2, 3}}, {1}, {}, {}}},
      {"nothing similar stays deleted and inserted",
       {{"a", "1", "x"}, {"p", "4", "y"}, {"c", "3", "z"}},
       {{"a", "1", "x"}, {"q", "5", "v"}, {"r", "6", "w"}, {"c", "3", "z"}},
       {{{0, 0}, {2, 3}}, {1, 2}, {1}, {}},
       {},
       {{{0, 0}, {2, 3}}, {1, 2}, {1}, {}}},
      {"over the cell limit unequal stretches stay",
       {{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}},
       {{"a", "1", "x"}, {"n", "9", "v"}, {"b", "2", "EDIT"}, {"c", "3", "z"}},
       {{{0, 0}, {2, 3}}, {1, 2}, {1}, {}},
       {},
       {{{0, 0}, {2, 3}}, {1, 2}, {1}, {}},
       1},
      {"a total whose range grew is the same formula",
       {{"rent", "10"}, {"Total", "=SUM(B1:B1)|10"}},
       {{"rent", "10"}, {"power", "20"}, {"Total", "=SUM(B1:B2)|30"}},
       {{{0, 0}}, {1, 2}, {1}, {}},
       {{1, 2}},
       {{{0, 0}, {1, 2}}, {1}, {}, {}}},
      {"a row that reappears elsewhere is left to the move refinement",
       {{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}, {"d", "4", "w"}},
       {{"a", "1", "x"}, {"q", "8", "v"}, {"c", "3", "z"}, {"b", "2", "y"}},
       {{{0, 0}, {2, 2}}, {1, 3}, {1, 3}, {}},
       {},
       {{{0, 0}, {2, 2}}, {1, 3}, {1, 3}, {}}},
      {"records of a move are left alone and do not cut",
       {{"a", "1", "x"}, {"m", "0", "m"}, {"b", "2", "y"}, {"d", "4", "w"}},
       {{"a", "1", "x"}, {"b", "2", "y"}, {"e", "5", "v"}, {"m", "0", "m"}},
       {{{0, 0}, {1, 3}, {2, 1}}, {2}, {3}, {{1, 3, 1}}},
       {{3, 2}},
       {{{0, 0}, {1, 3}, {2, 1}, {3, 2}}, {}, {}, {{1, 3, 1}}}},
      // 50 51 52 53 54 55 56 57 against 50 51 52 53 54 56 56 57: the exact
      // alignment pairs old 56 with the first new 56, leaving 55 deleted at
      // one place and the second 56 inserted at the next.
      {"an edit beside its repeated neighbour slides to one place",
       {{"50"}, {"51"}, {"52"}, {"53"}, {"54"}, {"55"}, {"56"}, {"57"}},
       {{"50"}, {"51"}, {"52"}, {"53"}, {"54"}, {"56"}, {"56"}, {"57"}},
       {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 5}, {7, 7}}, {6}, {5}, {}},
       {{5, 5}},
       {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}, {}, {}, {}}},
      // Ten equal rows, the sixth edited: the edit script keeps the first
      // five and the last four in place and deletes old 9 at the run's end.
      {"an edit inside a run of equal rows slides along the run to its place",
       {{"7", "7"}, {"7", "7"}, {"7", "7"}, {"7", "7"}, {"7", "7"}, {"7", "7"}, {"7", "7"}, {"7", "7"}, {"7", "7"},
        {"7", "7"}},
       {{"7", "7"}, {"7", "7"}, {"7", "7"}, {"7", "7"}, {"7", "7"}, {"7", "8"}, {"7", "7"}, {"7", "7"}, {"7", "7"},
        {"7", "7"}},
       {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}, {5}, {9}, {}},
       {{5, 5}},
       {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both grids must be built on the pool that is later passed to the pairing call, since formula
    // texts are looked up there. The case of the grown total depends on it.
    StringPool pool;
    DiffConfig config = DiffConfig::balanced();
    config.small_gap_cell_limit = c.cell_limit;
    const Grid old_grid = cell_grid(pool, c.old_rows);
    const Grid new_grid = cell_grid(pool, c.new_rows);
    const GridView old_view = build_grid_view(old_grid, config);
    const GridView new_view = build_grid_view(new_grid, config);
    // A copy, because the call rewrites the alignment while the case stays constant.
    AlignmentResult alignment = c.before;
    EXPECT_EQ(pair_rows_in_place(alignment, old_view, new_view, pool, config), c.made);
    EXPECT_EQ(alignment, c.after);
    testing::expect_complete_alignment(alignment, c.old_rows.size(), c.new_rows.size());
  }
}

// Rows k0, k1, ... whose second cell all changed (a column of shares of a
// total), with old rows `gone` deleted and new rows `added` inserted: past
// the similarity table's limit, each row still pairs with its old self.
TEST(SamePlacePairing, LongStretchesOfRowsChangedAlikePairInABand) {
  struct BandCase {
    const char* name;
    std::uint32_t old_count;
    // `gone` counts in old rows, `added` in rows of the finished new sheet. Both must ascend:
    // `gone` is compared as it stands with the sorted deleted list.
    std::vector<std::uint32_t> gone, added;
    bool paired;
  };
  const BandCase cases[] = {
      {"one row deleted", 30, {3}, {}, true},
      {"one row inserted", 30, {}, {12}, true},
      {"a row deleted near the top and two inserted near the end", 30, {3}, {20, 21}, true},
      {"more rows deleted than the band is wide stay deleted and inserted", 30,
       {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}, {}, false},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<std::string> texts;  // the rows view their cells' texts
    // A deque keeps its elements where they are when it grows at the end. In a vector, growth
    // would move the strings and leave the views already stored in the rows dangling.
    auto text = [&](std::string t) -> std::string_view { return texts.emplace_back(std::move(t)); };
    CellRows old_rows, new_rows;
    std::vector<std::uint32_t> kept;  // old index of each new row, or -1 for an inserted one
    for (std::uint32_t i = 0; i < c.old_count; ++i) {
      const std::string n = std::to_string(i);
      old_rows.push_back({text("k" + n), text(n), text("a" + n), text("b" + n)});
    }
    for (std::uint32_t i = 0; i < c.old_count; ++i) {
      // A loop and not a single test, as neighbouring indices such as 20 and 21 must both go in
      // before the next old row. With old row 3 gone, new row 19 is old row 20, rows 20 and 21 are
      // inserted, and old row 21 lands at 22. The check runs only ahead of an old row, so an index
      // after the last one would not be reached.
      while (std::find(c.added.begin(), c.added.end(), new_rows.size()) != c.added.end()) {
        new_rows.push_back({text("new" + std::to_string(new_rows.size())), "x", "y", "z"});
        kept.push_back(UINT32_MAX);
      }
      if (std::find(c.gone.begin(), c.gone.end(), i) != c.gone.end()) continue;
      const std::string n = std::to_string(i);
      // Three of four cells stay, so the row is still one record with its old self, yet no new row
      // equals an old one exactly. An exact copy would be left for the move refinement instead.
      new_rows.push_back({text("k" + n), text(n + ".5"), text("a" + n), text("b" + n)});
      kept.push_back(i);
    }
    Pairs expected;
    Indices inserted, all_new, all_old;
    // `kept` ascends apart from its markers, so `expected` comes out sorted, as the returned pairs
    // are.
    for (std::uint32_t n = 0; n < kept.size(); ++n) {
      all_new.push_back(n);
      if (kept[n] == UINT32_MAX) inserted.push_back(n);
      else expected.emplace_back(kept[n], n);
    }
    for (std::uint32_t o = 0; o < c.old_count; ++o) all_old.push_back(o);

    StringPool pool;
    DiffConfig config = DiffConfig::balanced();
    // Low enough that each case is over it: one row deleted gives 30 by 29, or 870, and even the
    // case with 13 rows gone gives 30 by 17, or 510.
    config.small_gap_cell_limit = 100;
    const Grid old_grid = cell_grid(pool, old_rows);
    const Grid new_grid = cell_grid(pool, new_rows);
    const GridView old_view = build_grid_view(old_grid, config);
    const GridView new_view = build_grid_view(new_grid, config);
    // With nothing matched there is no pair to cut the rows, so the whole sheet is one unequal
    // stretch.
    AlignmentResult alignment{{}, all_new, all_old, {}};
    const Pairs made = pair_rows_in_place(alignment, old_view, new_view, pool, config);
    if (c.paired) {
      EXPECT_EQ(made, expected);
      EXPECT_EQ(alignment.inserted, inserted);
      EXPECT_EQ(alignment.deleted, c.gone);
    } else {
      EXPECT_TRUE(made.empty());
    }
    testing::expect_complete_alignment(alignment, old_rows.size(), new_rows.size());
  }
}

// The edited column keeps two of its three cells (b1 and b3), enough to be one record with old
// column 1, while the n column shares none. Old column 1 therefore pairs with new column 2, and
// new column 1 stays inserted.
TEST(SamePlacePairing, ColumnsAgreeAtTheSameRow) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  // Columns a b c against a n b' c, b' with one of three cells edited.
  const Grid old_grid = cell_grid(pool, {{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}});
  const Grid new_grid =
      cell_grid(pool, {{"a1", "n1", "b1", "c1"}, {"a2", "n2", "B2", "c2"}, {"a3", "n3", "b3", "c3"}});
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  AlignmentResult alignment{{{0, 0}, {2, 3}}, {1, 2}, {1}, {}};
  EXPECT_EQ(pair_columns_in_place(alignment, old_view, new_view, pool, config), (Pairs{{1, 2}}));
  EXPECT_EQ(alignment, (AlignmentResult{{{0, 0}, {1, 2}, {2, 3}}, {1}, {}, {}}));
}

// Ten equal columns, the sixth edited and a new one inserted after it: the
// edit script deletes old 9 at the run's end, and the sliding that puts the
// edit in its place leaves old 5, which was matched, to pair by its cells.
TEST(SamePlacePairing, AColumnSlidAlongItsTwinsIsPairedByItsCells) {
  StringPool pool;
  const DiffConfig config = DiffConfig::balanced();
  const CellRows old_rows(3, std::vector<std::string_view>(10, "7"));
  CellRows new_rows(3, std::vector<std::string_view>(11, "7"));
  // Indexed by row, then column: new column 5 reads 7, 8, 7 and new column 6 reads x, y, z.
  new_rows[1][5] = "8";
  new_rows[0][6] = "x";
  new_rows[1][6] = "y";
  new_rows[2][6] = "z";
  const Grid old_grid = cell_grid(pool, old_rows);
  const Grid new_grid = cell_grid(pool, new_rows);
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  // Old columns 5 to 8 start out matched to new 7 to 10. Sliding gives those places to old 6 to 9,
  // which frees old 5 to face new 5 and 6; it agrees with new 5 in two cells of three and with new
  // 6 in none.
  AlignmentResult alignment{
      {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 7}, {6, 8}, {7, 9}, {8, 10}}, {5, 6}, {9}, {}};
  EXPECT_EQ(pair_columns_in_place(alignment, old_view, new_view, pool, config), (Pairs{{5, 5}}));
  EXPECT_EQ(alignment, (AlignmentResult{
                           {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}, {6}, {}, {}}));
  // The sizes are column counts here, not the three rows.
  testing::expect_complete_alignment(alignment, 10, 11);
}

}  // namespace
}  // namespace gridlark
