#include "core/src/align/alignment/reordered_rows.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <string_view>
#include <vector>

#include "core/src/align/alignment/sequence_alignment.h"
#include "core/src/model/workbook/signature.h"
#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using Pairs = std::vector<IndexPair>;
using Rows = std::vector<std::uint32_t>;
using Moves = std::vector<BlockMove>;

// One signature per letter: equal letters are rows of equal content, and
// '_' is an empty row.
std::vector<u128> letters(std::string_view rows) {
  std::vector<u128> sigs;
  for (char c : rows) sigs.push_back(c == '_' ? empty_signature() : static_cast<u128>(static_cast<unsigned char>(c)));
  return sigs;
}

struct Case {
  const char* name;
  std::string_view old_rows, new_rows;
  AlignmentResult before;  // as the sequence alignment left it
  Moves moves;
  Rows deleted, inserted;
};

TEST(ReorderedRows, MovedRowsAreThoseOutsideTheLongestIncreasingRun) {
  const Case cases[] = {
      // A and C are the earliest of the longest increasing runs (A C, B D, ...).
      {"a sorted table: every row outside the run moves, runs of one included",
       "ABCDE", "EBDAC",
       {{{1, 1}, {3, 2}}, {0, 3, 4}, {0, 2, 4}, {}},
       {{1, 1, 1}, {3, 2, 1}, {4, 0, 1}}, {}, {}},
      {"the last row moved to the top: one row moves, not the others",
       "ABCDE", "EABCD",
       {{{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {0}, {4}, {}},
       {{4, 0, 1}}, {}, {}},
      // A B, C D and C E are the longest runs; A B would leave C, D and E
      // three moves of one row each.
      {"of the longest runs, the one leaving the fewest moves stays",
       "ABCDE", "CEDAB",
       {{{0, 3}, {1, 4}}, {2, 3, 4}, {0, 1, 2}, {}},
       {{0, 3, 2}, {4, 1, 1}}, {}, {}},
      {"two rows swapped: the earlier old row stays",
       "AB", "BA",
       {{}, {0, 1}, {0, 1}, {}},
       {{1, 0, 1}}, {}, {}},
      {"a moved run of rows is one move",
       "ABCDEFGHI", "ABFGHCDEI",
       {{{0, 0}, {1, 1}, {2, 5}, {3, 6}, {4, 7}, {8, 8}}, {2, 3, 4}, {5, 6, 7}, {}},
       {{5, 2, 3}}, {}, {}},
      {"a pair of differing rows that rows staying now cross is dissolved",
       "AXBCDE", "ACDEYB",
       {{{0, 0}, {1, 4}, {2, 5}}, {1, 2, 3}, {3, 4, 5}, {}},
       {{2, 5, 1}}, {1}, {4}},
      {"unique rows all matched where they are, crossing: those outside the run move",
       "ABCD", "CDAB",
       {{{0, 2}, {1, 3}, {2, 0}, {3, 1}}, {}, {}, {}},
       {{2, 0, 2}}, {}, {}},
      {"an empty row deleted beside two inserted elsewhere is matched nowhere else",
       "ABC_D", "A__BCD",
       {{{0, 0}, {1, 3}, {2, 4}, {4, 5}}, {1, 2}, {3}, {}},
       {}, {3}, {1, 2}},
      {"repeated rows: the alignment's pairs are kept, the spare one is added",
       "A.B.C", "A..B.C",
       {{{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}}, {2}, {}, {}},
       {}, {}, {2}},
      {"repeated rows matched by content go to the earliest old row",
       "X.Y.", ".X.Y",
       {{{0, 1}, {1, 2}, {2, 3}}, {0}, {3}, {}},
       {{3, 0, 1}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlignmentResult a = c.before;
    extract_reordered_rows(a, letters(c.old_rows), letters(c.new_rows));
    EXPECT_EQ(a.moves, c.moves);
    EXPECT_EQ(a.deleted, c.deleted);
    EXPECT_EQ(a.inserted, c.inserted);
    // Moved rows stay in `matched`, each to its new place.
    for (const BlockMove& m : a.moves) {
      for (std::uint32_t k = 0; k < m.len; ++k) {
        EXPECT_TRUE(std::binary_search(a.matched.begin(), a.matched.end(), IndexPair{m.src_start + k, m.dst_start + k}));
      }
    }
  }
}

TEST(ReorderedRows, AnAlignmentWithNothingToMatchIsLeftAsItIs) {
  // An edited row paired at its place and a row added: no content sits
  // elsewhere.
  const AlignmentResult before{{{0, 0}, {1, 1}, {2, 2}}, {3}, {}, {}};
  AlignmentResult a = before;
  extract_reordered_rows(a, letters("ABC"), letters("AXCD"));
  EXPECT_EQ(a, before);
}

// A tall sheet is read in parts on the pool: a block moved across the end
// of a part is still one move, and the rows staying on both sides of it
// stay, whatever the thread count.
TEST(ReorderedRows, ABlockMovedAcrossThePartsOfATallSheetIsOneMove) {
  constexpr std::uint32_t kRows = 200000, kFrom = 60000, kLen = 10000;
  auto new_of = [&](std::uint32_t row) {
    return row < kFrom ? row : row < kFrom + kLen ? row + (kRows - kFrom - kLen) : row - kLen;
  };
  std::vector<u128> old_sigs(kRows), new_sigs(kRows);
  AlignmentResult before;
  for (std::uint32_t row = 0; row < kRows; ++row) {
    old_sigs[row] = new_sigs[new_of(row)] = make_u128(row + 1, 7);
    if (row < kFrom || row >= kFrom + kLen) before.matched.emplace_back(row, new_of(row));
  }
  for (std::uint32_t k = 0; k < kLen; ++k) {
    before.deleted.push_back(kFrom + k);
    before.inserted.push_back(kRows - kLen + k);
  }
  AlignmentResult expected;
  for (std::uint32_t row = 0; row < kRows; ++row) expected.matched.emplace_back(row, new_of(row));
  expected.moves = {{kFrom, kRows - kLen, kLen}};
  AlignmentResult at_default = before;
  extract_reordered_rows(at_default, old_sigs, new_sigs);
  EXPECT_EQ(at_default, expected);
  tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
  AlignmentResult serial = before;
  extract_reordered_rows(serial, old_sigs, new_sigs);
  EXPECT_EQ(serial, expected);
}

// Rows of a key and two numbers, for rows matched by their cells.
struct CellCase {
  const char* name;
  testing::CellRows old_rows, new_rows;
  Moves moves;
  Rows deleted, inserted;
};

TEST(ReorderedRows, ARowLeftOverThatKeptHalfItsValuesMovesWithItsEdits) {
  const testing::CellRows table = {{"k1", "1", "2"}, {"k2", "3", "4"}, {"k3", "5", "6"}, {"k4", "7", "8"}};
  const CellCase cases[] = {
      // The moves are those of the same reorder without the edit.
      {"a row reordered and edited", table, {{"k4", "7", "8"}, {"k1", "1", "2"}, {"k3", "5", "60"}, {"k2", "3", "4"}},
       {{2, 2, 1}, {3, 0, 1}}, {}, {}},
      {"a row that kept less than half of its values is removed and added", table,
       {{"k4", "7", "8"}, {"k1", "1", "2"}, {"k3", "50", "60"}, {"k2", "3", "4"}},
       {{3, 0, 1}}, {2}, {2}},
      // Two old rows share as much with the new one: nothing says which.
      {"two rows as alike stay one-sided",
       {{"k1", "1", "2"}, {"k2", "3", "4"}, {"x", "7", "8"}, {"y", "7", "8"}},
       {{"k2", "3", "4"}, {"k1", "1", "2"}, {"z", "7", "8"}},
       {{1, 0, 1}}, {2, 3}, {2}},
  };
  const DiffConfig config = DiffConfig::balanced();
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    const Grid old_grid = testing::cell_grid(pool, c.old_rows);
    const Grid new_grid = testing::cell_grid(pool, c.new_rows);
    const RowAlignment got = align_rows(build_grid_view(old_grid, config), build_grid_view(new_grid, config), config);
    EXPECT_EQ(got.alignment.moves, c.moves);
    EXPECT_EQ(got.alignment.deleted, c.deleted);
    EXPECT_EQ(got.alignment.inserted, c.inserted);
  }
}

}  // namespace
}  // namespace gridlark
