/*
 * Exercises the alignment adjustments on small grids spelled as strings, where each letter stands
 * for a row. The alignments are written by hand rather than computed, so each case fixes exactly
 * which pairs, one-sided rows and moves go in. Expected values then follow from comparing letters
 * at the paired positions.
 */
#include "core/src/align/alignment/alignment_refinement.h"

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using testing::cell_grid;
using testing::CellRows;
using Rows = std::vector<std::uint32_t>;
using Pairs = std::vector<IndexPair>;

// One row of two cells per letter: equal letters are equal rows.
Grid letter_grid(StringPool& pool, std::string_view letters) {
  CellRows rows;
  // The view points into a string literal, which outlives the grid's construction. Letters must
  // lie in A to Z, as the offset from 'A' is used unchecked.
  for (char letter : letters) rows.push_back({std::string_view(&"ABCDEFGHIJKLMNOPQRSTUVWXYZ"[letter - 'A'], 1), "x"});
  return cell_grid(pool, rows);
}

TEST(AlignmentRefinement, SameSignatureMultiset) {
  StringPool pool;
  EXPECT_TRUE(same_signature_multiset(letter_grid(pool, "ABC"), letter_grid(pool, "CAB")));
  EXPECT_TRUE(same_signature_multiset(letter_grid(pool, ""), letter_grid(pool, "")));
  EXPECT_FALSE(same_signature_multiset(letter_grid(pool, "ABC"), letter_grid(pool, "ABCA")));
  // Equal lengths and equal distinct letters, so only the repeat counts tell these apart.
  EXPECT_FALSE(same_signature_multiset(letter_grid(pool, "AAB"), letter_grid(pool, "ABB")));
}

TEST(AlignmentRefinement, DissolvesMovesAndReorderedPairs) {
  StringPool pool;
  {
    SCOPED_TRACE("a move becomes deleted and inserted rows");
    const Grid old_grid = letter_grid(pool, "ABCDEFG");
    const Grid new_grid = letter_grid(pool, "ABEFGCDH");
    // The initializer lists inserted rows before deleted ones. C and D are the moved block, and
    // their pairs (2, 5) and (3, 6) are in the matched list too. The grids have 7 and 8 rows, so
    // only the move is dissolved.
    AlignmentResult a{{{0, 0}, {1, 1}, {2, 5}, {3, 6}, {4, 2}}, {3, 4, 7}, {5, 6}, {{2, 5, 2}}};
    refine_alignment(old_grid, new_grid, a);
    EXPECT_EQ(a.matched, (Pairs{{0, 0}, {1, 1}, {4, 2}}));
    EXPECT_EQ(a.deleted, (Rows{2, 3, 5, 6}));
    EXPECT_EQ(a.inserted, (Rows{3, 4, 5, 6, 7}));
    EXPECT_TRUE(a.moves.empty());
  }
  {
    SCOPED_TRACE("the same rows in another order: a differing matched pair leaves");
    const Grid old_grid = letter_grid(pool, "ABC");
    const Grid new_grid = letter_grid(pool, "ACB");
    // The pair (1, 1) joins B with C although both grids hold A, B and C, so it splits into
    // deleted row 1 and inserted row 1.
    AlignmentResult a{{{0, 0}, {1, 1}}, {2}, {2}, {}};
    refine_alignment(old_grid, new_grid, a);
    EXPECT_EQ(a.matched, (Pairs{{0, 0}}));
    EXPECT_EQ(a.deleted, (Rows{1, 2}));
    EXPECT_EQ(a.inserted, (Rows{1, 2}));
  }
  {
    SCOPED_TRACE("other rows, no moves: nothing changes");
    const Grid old_grid = letter_grid(pool, "ABC");
    const Grid new_grid = letter_grid(pool, "ABD");
    // The pair (2, 2) joins C with D, but D has no equal in the old grid, so it stays matched as
    // an edit.
    const AlignmentResult before{{{0, 0}, {1, 1}, {2, 2}}, {}, {}, {}};
    AlignmentResult a = before;
    refine_alignment(old_grid, new_grid, a);
    EXPECT_EQ(a, before);
  }
}

TEST(AlignmentRefinement, AlignmentUntrustworthyWhenChangedPairsDominate) {
  StringPool pool;
  const Grid old_grid = letter_grid(pool, "ABCDE");
  const Grid edited_one = letter_grid(pool, "ABXDEF");
  const Grid edited_most = letter_grid(pool, "XYZDEF");
  const AlignmentResult a{{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, {5}, {}, {}};
  const DiffConfig config = DiffConfig::balanced();
  // Only C against X differs: 1 changed to 4 equal.
  EXPECT_FALSE(alignment_untrustworthy(old_grid, edited_one, a, config));
  // A, B and C all differ: 3 changed to 2 equal.
  EXPECT_TRUE(alignment_untrustworthy(old_grid, edited_most, a, config));
  // Pairs made at one place on purpose do not count against the alignment.
  const std::vector<IndexPair> paired_in_place{{0, 0}, {1, 1}};
  // Skipping two of the three differing pairs leaves 1 changed to 2 equal.
  EXPECT_FALSE(alignment_untrustworthy(old_grid, edited_most, a, config, {}, {}, paired_in_place));
  // The same pairs without the inserted row return false before any counting.
  const AlignmentResult no_one_sided{a.matched, {}, {}, {}};
  EXPECT_FALSE(alignment_untrustworthy(old_grid, edited_most, no_one_sided, config));
  DiffConfig no_moves = config;
  no_moves.max_move_iterations = 0;
  EXPECT_FALSE(alignment_untrustworthy(old_grid, edited_most, a, no_moves));
}

}  // namespace
}  // namespace gridlark
