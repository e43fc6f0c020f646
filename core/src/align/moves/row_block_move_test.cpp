#include "core/src/align/moves/row_block_move.h"

#include <gtest/gtest.h>

#include "core/src/align/moves/fuzzy_row_block_move.h"
#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using testing::letter_grid;

struct DetectorCase {
  const char* old_rows;
  const char* new_rows;
  std::optional<RowBlockMove> exact;
  std::optional<RowBlockMove> fuzzy;
};

// Each letter a row ('.' empty, lower case an edited row), as letter_grid.
// A plain move is nearly always ambiguous for the fuzzy detector: the rows
// it jumped over form a second block that moved the other way.
TEST(RowBlockMoveDetectors, Cases) {
  const DetectorCase cases[] = {
      // The first moved-up candidate verifies.
      {"ABCDE", "ADBCE", RowBlockMove{3, 1, 1}, std::nullopt},
      // Moved up (C for new position 1) gives a block of two overlapping
      // itself; moved down then explains it.
      {"ABCDE", "ACDBE", RowBlockMove{1, 3, 1}, std::nullopt},
      // Moved up is tried first: G H I, not B to F.
      {"ABCDEFGHIJ", "AGHIBCDEFJ", RowBlockMove{6, 1, 3}, std::nullopt},
      {"XAB", "ABX", RowBlockMove{0, 2, 1}, std::nullopt},
      {"ABCDE", "ABCDE", std::nullopt, std::nullopt},
      // A clearly moved row whose content occurs twice in the old grid.
      {"ABCDA", "BCADA", std::nullopt, std::nullopt},
      // Shapes and contents the detectors refuse outright.
      {"ABC", "ABCD", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {"AB...", "BA...", std::nullopt, std::nullopt},
      // One empty row of five is fine.
      {"ABCD.", "BACD.", RowBlockMove{1, 0, 1}, std::nullopt},
      // Two changes: no single block explains them.
      {"ABCDEF", "BACDFE", std::nullopt, std::nullopt},
      // Five rows moved down with one edited: similarity (4 + 1) / 6, and the
      // rows jumped over no longer line up as a block of their own.
      {"ABCDEFGHIJ", "AGHIBcDEFJ", std::nullopt, RowBlockMove{1, 4, 5}},
      // A lone edited row of two cells cannot pass as moved: similarity
      // 1 / 2, and one of its two cells kept is not most of them.
      {"ABCDE", "AdBCE", std::nullopt, std::nullopt},
  };
  const DiffConfig config = DiffConfig::balanced();
  for (const DetectorCase& c : cases) {
    SCOPED_TRACE(std::string(c.old_rows) + " -> " + c.new_rows);
    PoolBorrow borrow;
    const Grid old_grid = letter_grid(borrow.pool(), c.old_rows);
    const Grid new_grid = letter_grid(borrow.pool(), c.new_rows);
    EXPECT_EQ(detect_row_block_move_from_grids(old_grid, new_grid, config), c.exact);
    EXPECT_EQ(detect_fuzzy_row_block_move_from_grids(old_grid, new_grid, config), c.fuzzy);
  }
}

TEST(RowBlockMoveDetectors, RespectTheAlignmentAndRepeatLimits) {
  struct Case {
    const char* name;
    const char* old_rows;
    const char* new_rows;
    bool fuzzy;
    std::uint32_t max_align_rows, max_align_cols, max_hash_repeat;
    bool found;
  };
  const Case cases[] = {
      {"exact_within", "ABCDE", "ADBCE", false, 5, 2, 8, true},
      {"exact_too_many_rows", "ABCDE", "ADBCE", false, 4, 2, 8, false},
      {"exact_too_many_cols", "ABCDE", "ADBCE", false, 5, 1, 8, false},
      {"fuzzy_within", "ABCDEFGHIJ", "AGHIBcDEFJ", true, 10, 2, 8, true},
      {"fuzzy_too_many_rows", "ABCDEFGHIJ", "AGHIBcDEFJ", true, 9, 2, 8, false},
      {"fuzzy_too_many_cols", "ABCDEFGHIJ", "AGHIBcDEFJ", true, 10, 1, 8, false},
      // A shows three times on each side.
      {"exact_repeat_within", "AAABCD", "AAACBD", false, 10, 2, 3, true},
      {"exact_repeat_over", "AAABCD", "AAACBD", false, 10, 2, 2, false},
      {"fuzzy_repeat_within", "AAABCDEFGHIJ", "AAAGHIBcDEFJ", true, 20, 2, 3, true},
      {"fuzzy_repeat_over", "AAABCDEFGHIJ", "AAAGHIBcDEFJ", true, 20, 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolBorrow borrow;
    const Grid old_grid = letter_grid(borrow.pool(), c.old_rows);
    const Grid new_grid = letter_grid(borrow.pool(), c.new_rows);
    DiffConfig config = DiffConfig::balanced();
    config.max_align_rows = c.max_align_rows;
    config.max_align_cols = c.max_align_cols;
    config.max_hash_repeat = c.max_hash_repeat;
    const auto move = c.fuzzy ? detect_fuzzy_row_block_move_from_grids(old_grid, new_grid, config)
                              : detect_row_block_move_from_grids(old_grid, new_grid, config);
    EXPECT_EQ(move.has_value(), c.found);
  }
}

TEST(BlockSimilarity, JaccardOrPositionalWhicheverIsLarger) {
  PoolBorrow borrow;
  const DiffConfig config = DiffConfig::balanced();
  auto meta = [&](const char* rows) { return build_grid_view(letter_grid(borrow.pool(), rows), config).row_meta; };
  struct Case {
    const char* a;
    const char* b;
    double similarity;
  };
  const Case cases[] = {
      {"ABCDE", "ABCDE", 1.0},
      {"ABCDE", "EDCBA", 1.0},         // same set, reordered
      {"ABCDE", "ABcDE", 5.0 / 6.0},   // positional (4 + 1) / 6 beats Jaccard 4 / 6
      {"ABC", "XYZ", 1.0 / 4.0},       // nothing shared: only the + 1
      {"AAB", "ABB", 1.0},             // distinct signatures: repeats do not count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
    const auto a = meta(c.a);
    const auto b = meta(c.b);
    EXPECT_DOUBLE_EQ(block_similarity(a, b), c.similarity);
  }
}

}  // namespace
}  // namespace gridlark
