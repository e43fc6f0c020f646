#include "core/src/align/alignment/repeated_block_move.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark {
namespace {

// One signature per letter: equal letters are rows of equal content.
std::vector<u128> letters(std::string_view rows) {
  std::vector<u128> sigs;
  for (char c : rows) sigs.push_back(static_cast<u128>(static_cast<unsigned char>(c)));
  return sigs;
}

// The old rows with `move` applied.
std::string moved(std::string rows, const BlockMove& move) {
  const std::string block = rows.substr(move.src_start, move.len);
  rows.erase(move.src_start, move.len);
  rows.insert(move.dst_start, block);
  return rows;
}

TEST(RepeatedBlockMove, FindsTheOneMoveOfTheFewestRows) {
  struct Case {
    const char* name;
    std::string_view old_rows, new_rows;
    std::optional<BlockMove> move;
  };
  const Case cases[] = {
      {"one row of a repeating pattern moved down", "ABCABCAB", "ABABCABC", BlockMove{2, 7, 1}},
      {"three rows down are two rows up", "ABCDEFGH", "ABFGCDEH", BlockMove{5, 2, 2}},
      // Equal rows at both ends: neither the first nor the last row that
      // differs is an end of the move.
      {"a move whose ends hold rows equal to their neighbours", "ccacbaaac", "cbaccaaac", BlockMove{0, 3, 3}},
      {"a window moved into equal content is no change", "ABABAB", "ABABAB", std::nullopt},
      {"two blocks moved", "ABCDEFGH", "BACDEFHG", std::nullopt},
      {"a block moved and a row edited", "ABCABCAB", "ABABCABX", std::nullopt},
      {"sides of different lengths", "ABCAB", "ABCABC", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BlockMove> found = find_repeated_block_move(letters(c.old_rows), letters(c.new_rows));
    EXPECT_EQ(found, c.move);
    if (found) {
      EXPECT_EQ(moved(std::string(c.old_rows), *found), c.new_rows);
    }
  }
}

// Moves planted at random in repeated rows (few contents, or a short period):
// each is found as a move that replays and moves no more rows than planted;
// with one row edited as well, none is found.
TEST(RepeatedBlockMove, EveryPlantedMoveInRepeatedRowsReplays) {
  std::mt19937 rng(52);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = 3 + rng() % 60;
    std::string old_rows;
    const bool periodic = rng() % 2 == 0;
    const unsigned kinds = 2 + rng() % 4;
    for (std::size_t row = 0; row < n; ++row) {
      old_rows.push_back(static_cast<char>('a' + (periodic ? row % kinds : rng() % kinds)));
    }
    const auto src = static_cast<std::uint32_t>(rng() % n);
    const auto len = static_cast<std::uint32_t>(1 + rng() % (n - src));
    const auto dst = static_cast<std::uint32_t>(rng() % (n - len + 1));
    const BlockMove planted{src, dst, len};
    const std::string new_rows = moved(old_rows, planted);
    SCOPED_TRACE(old_rows + " -> " + new_rows);
    const std::optional<BlockMove> found = find_repeated_block_move(letters(old_rows), letters(new_rows));
    if (old_rows == new_rows) {
      EXPECT_EQ(found, std::nullopt);
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(moved(old_rows, *found), new_rows);
    EXPECT_LE(found->len, planted.len);

    std::string edited = new_rows;
    edited[rng() % n] = 'z';
    EXPECT_EQ(find_repeated_block_move(letters(old_rows), letters(edited)), std::nullopt) << edited;
  }
}

TEST(RepeatedBlockMove, AlignmentShiftsTheRowsTheBlockPassed) {
  const AlignmentResult down = alignment_of_block_move(5, BlockMove{1, 3, 2});  // A B C D E -> A D E B C
  EXPECT_EQ(down.matched, (std::vector<IndexPair>{{0, 0}, {1, 3}, {2, 4}, {3, 1}, {4, 2}}));
  EXPECT_EQ(down.moves, (std::vector<BlockMove>{{1, 3, 2}}));
  EXPECT_TRUE(down.inserted.empty() && down.deleted.empty());
  const AlignmentResult up = alignment_of_block_move(4, BlockMove{3, 0, 1});  // A B C D -> D A B C
  EXPECT_EQ(up.matched, (std::vector<IndexPair>{{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
}

}  // namespace
}  // namespace gridlark
