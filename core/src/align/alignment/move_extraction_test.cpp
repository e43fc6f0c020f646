#include "core/src/align/alignment/move_extraction.h"

#include <gtest/gtest.h>

#include "core/src/align/alignment/anchor_chain.h"
#include "core/src/align/alignment/anchor_discovery.h"
#include "core/src/testing/alignment_records.h"

namespace gridlark {
namespace {

using testing::records;
using Moves = std::vector<BlockMove>;

Moves extract(std::string_view old_letters, std::string_view new_letters, const DiffConfig& config) {
  const auto old_records = records(old_letters);
  const auto new_records = records(new_letters);
  const auto chain = chain_anchors(find_unique_anchors(old_records, new_records));
  return extract_block_moves(old_records, new_records, chain, config);
}

DiffConfig with_min_len(std::uint32_t min_len) {
  DiffConfig c = DiffConfig::balanced();
  c.min_move_block_len = min_len;
  return c;
}

DiffConfig with_cap(std::uint32_t cap) {
  DiffConfig c = DiffConfig::balanced();
  c.move_hash_occurrence_cap = cap;
  return c;
}

TEST(MoveExtraction, Cases) {
  struct Case {
    const char* name;
    std::string_view old_letters, new_letters;
    DiffConfig config;
    Moves expected;
  };
  // In "ABCDEFGHIJKLM" against "AFGHIJKLMB?DE" the chain keeps A F..M; the
  // block B..E moved from old 1 to new 9.
  const Case cases[] = {
      {"three_rows_moved", "ABCDEFGHIJKLM", "AEFGHIJKLMBCD", DiffConfig::balanced(), {{1, 10, 3}}},
      // The moved rows stand before the chain's first anchor on the new
      // side and after its last on the old side.
      {"block_moved_to_the_top", "ABCDEFGHIJKLM", "KLMABCDEFGHIJ", DiffConfig::balanced(), {{10, 0, 3}}},
      {"block_shorter_than_min_len", "ABCDEFGHIJKLM", "AEFGHIJKLMBCD", with_min_len(4), {}},
      {"two_rows_never_a_candidate", "ABCDEFGHIJKLM", "ADEFGHIJKLMBC", DiffConfig::balanced(), {}},
      // One edited row in a block of 4: score (3 + 1) / (4 + 1) = 0.8.
      {"edited_block_balanced", "ABCDEFGHIJKLM", "AFGHIJKLMBcDE", DiffConfig::balanced(), {{1, 9, 4}}},
      {"edited_block_fastest", "ABCDEFGHIJKLM", "AFGHIJKLMBcDE", DiffConfig::fastest(), {}},
      {"edited_block_most_precise", "ABCDEFGHIJKLM", "AFGHIJKLMBcDE", DiffConfig::most_precise(), {}},
      // A blank row inside the block is not informative: below 1.
      {"blank_row_in_block_fastest", "AB.DEFGHIJKLM", "AEFGHIJKLMB.D", DiffConfig::fastest(), {}},
      {"cap_zero", "ABCDEFGHIJKLM", "AEFGHIJKLMBCD", with_cap(0), {}},
      {"identical", "ABCDEF", "ABCDEF", DiffConfig::balanced(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract(c.old_letters, c.new_letters, c.config), c.expected);
  }
}

// Old X Y Z occurs twice (Rare), new X Y Z once: both old copies are
// candidate sources of the one destination, and exactly one move is kept,
// the one first in score order (equal scores: lower source).
TEST(MoveExtraction, TwoSourcesForOneDestination) {
  const Moves moves = extract("AXYZefghBXYZC", "AEFGHXYZBC", DiffConfig::balanced());
  EXPECT_EQ(moves, (Moves{{1, 5, 3}}));
}

TEST(MoveExtraction, BlockScore) {
  const auto old_records = records("ABCD");
  const auto new_records = records("ABxD");
  EXPECT_DOUBLE_EQ(block_score(old_records, new_records, {0, 0, 4}), 0.8);
  EXPECT_DOUBLE_EQ(block_score(old_records, new_records, {0, 0, 2}), 1.0);
  EXPECT_EQ(block_score(old_records, new_records, {0, 0, 0}), 0.0);
  EXPECT_EQ(block_score(old_records, new_records, {2, 1, 3}), 0.0);  // does not fit
}

TEST(MoveExtraction, MovesFromMatchedPairs) {
  using Pairs = std::vector<IndexPair>;
  struct Case {
    const char* name;
    Pairs pairs;
    Moves expected;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"offset_zero", {{0, 0}, {1, 1}}, {}},
      {"one_run_and_a_stray", {{5, 5}, {2, 4}, {0, 2}, {1, 3}}, {{0, 2, 3}}},
      {"single_pair", {{0, 2}}, {}},
      {"two_runs", {{0, 5}, {1, 6}, {7, 1}, {8, 2}}, {{0, 5, 2}, {7, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(moves_from_matched_pairs(c.pairs), c.expected);
  }
}

}  // namespace
}  // namespace gridlark
