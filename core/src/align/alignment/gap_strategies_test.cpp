#include "core/src/align/alignment/gap_strategies.h"

#include <random>

#include <gtest/gtest.h>

#include "core/src/align/alignment/assembly.h"
#include "core/src/testing/alignment_records.h"

namespace gridlark {
namespace {

using testing::expect_complete_alignment;
using testing::records;
using testing::records_from_ids;
using Pairs = std::vector<IndexPair>;
using Indices = std::vector<std::uint32_t>;

TEST(GapStrategies, SmallGap) {
  struct Case {
    const char* name;
    std::string_view old_letters, new_letters;
    std::uint64_t cell_limit;  // 0 forces Myers
    Pairs matched;
    Indices inserted, deleted;
  };
  const Case cases[] = {
      {"swap_table_deletes_first", "AB", "BA", 20000, {{1, 0}}, {1}, {0}},
      {"swap_myers", "AB", "BA", 0, {{1, 0}}, {1}, {0}},
      {"nothing_common_same_length_positional", "ABC", "XYZ", 20000, {{0, 0}, {1, 1}, {2, 2}}, {}, {}},
      {"nothing_common_myers_positional", "ABC", "XYZ", 0, {{0, 0}, {1, 1}, {2, 2}}, {}, {}},
      {"nothing_common_other_length", "ABC", "XY", 20000, {}, {0, 1}, {0, 1, 2}},
      {"nothing_common_other_length_myers", "ABC", "XY", 0, {}, {0, 1}, {0, 1, 2}},
      {"insert_and_delete", "ABCDE", "AXBCE", 20000, {{0, 0}, {1, 2}, {2, 3}, {4, 4}}, {1}, {3}},
      {"insert_and_delete_myers", "ABCDE", "AXBCE", 0, {{0, 0}, {1, 2}, {2, 3}, {4, 4}}, {1}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AlignmentResult got = align_small_gap(records(c.old_letters), records(c.new_letters), c.cell_limit, 1500);
    EXPECT_EQ(got.matched, c.matched);
    EXPECT_EQ(got.inserted, c.inserted);
    EXPECT_EQ(got.deleted, c.deleted);
  }
}

// Myers' script is a shortest one: as many pairs as the LCS table finds, on
// random sequences over a small alphabet.
TEST(GapStrategies, MyersFindsLongestCommonSubsequence) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::uint32_t> old_ids(1 + rng() % 40), new_ids(1 + rng() % 40);
    for (auto& id : old_ids) id = 1 + rng() % 4;
    for (auto& id : new_ids) id = 1 + rng() % 4;
    const auto old_records = records_from_ids(old_ids);
    const auto new_records = records_from_ids(new_ids);
    const AlignmentResult table = align_small_gap(old_records, new_records, 1u << 20, 1500);
    const AlignmentResult myers = align_small_gap(old_records, new_records, 0, 1500);
    expect_complete_alignment(myers, old_ids.size(), new_ids.size());
    ASSERT_EQ(myers.matched.size(), table.matched.size()) << "trial " << trial;
    const bool positional = std::none_of(table.matched.begin(), table.matched.end(),
                                         [&](const IndexPair& p) { return old_ids[p.first] == new_ids[p.second]; });
    if (positional) continue;  // nothing in common: both pair by position
    for (const auto& [o, n] : myers.matched) ASSERT_EQ(old_ids[o], new_ids[n]);
  }
}

TEST(GapStrategies, LargeGapKeepsIncreasingPairs) {
  const AlignmentResult got = align_large_gap(records("ABA"), records("AAB"));
  EXPECT_EQ(got.matched, (Pairs{{0, 0}, {2, 1}}));
  EXPECT_EQ(got.deleted, (Indices{1}));
  EXPECT_EQ(got.inserted, (Indices{2}));
  EXPECT_EQ(align_large_gap(records("AB"), records("XY")).matched, (Pairs{{0, 0}, {1, 1}}));
}

// Two contents alternating, the first record gone: the queues pair every
// record with one a place away, crossing, and keep half; the edit script
// deletes the first record alone. Without budget left the queues decide.
TEST(GapStrategies, LargeGapOfRepeatedRecordsTakesTheEditScriptWithinTheBudget) {
  std::vector<std::uint32_t> old_ids(4000);
  for (std::uint32_t i = 0; i < old_ids.size(); ++i) old_ids[i] = 1 + i % 2;
  const std::vector<std::uint32_t> new_ids(old_ids.begin() + 1, old_ids.end());
  const auto old_records = records_from_ids(old_ids);
  const auto new_records = records_from_ids(new_ids);
  WorkBudget budget(std::uint64_t{1} << 20);
  const AlignmentResult script = align_large_gap(old_records, new_records, &budget);
  EXPECT_EQ(script.deleted, (Indices{0}));
  EXPECT_TRUE(script.inserted.empty());
  EXPECT_EQ(script.matched.size(), new_ids.size());
  WorkBudget spent(0);
  const AlignmentResult queued = align_large_gap(old_records, new_records, &spent);
  EXPECT_EQ(queued, align_large_gap(old_records, new_records));
  EXPECT_GT(queued.deleted.size(), 1u);
  expect_complete_alignment(queued, old_ids.size(), new_ids.size());
}

// The block found inside a gap is placed: paired as the move and never left
// among the deleted and inserted records.
TEST(GapStrategies, InGapBlockIsPlaced) {
  // The table pairs a b c d (no displaced run of two), so the gap is searched
  // and P Q R found moved from old 0 to new 7.
  const auto old_records = records("PQRabcd");
  const auto new_records = records("aXbYcZdPQR");
  const AlignmentResult got = align_gap_with_moves(old_records, new_records, DiffConfig::balanced());
  expect_complete_alignment(got, 7, 10);
  EXPECT_EQ(got.moves, (std::vector<BlockMove>{{0, 7, 3}}));
  EXPECT_EQ(got.matched, (Pairs{{0, 7}, {1, 8}, {2, 9}, {3, 0}, {4, 2}, {5, 4}, {6, 6}}));
  EXPECT_EQ(got.inserted, (Indices{1, 3, 5}));
  EXPECT_TRUE(got.deleted.empty());
}

TEST(GapStrategies, ClassifyGap) {
  // Balanced: tolerance 50, window 200, small_gap_max_rows 1500.
  auto distinct = [](std::uint32_t n, std::uint32_t first_id) {
    std::vector<std::uint32_t> ids(n);
    for (std::uint32_t k = 0; k < n; ++k) ids[k] = first_id + k;
    return records_from_ids(ids);
  };
  const auto a150 = distinct(150, 1), b150 = distinct(150, 10000);
  auto b150_shared = b150;
  b150_shared[7] = a150[3];  // one signature Unique on both sides
  const auto a300 = distinct(300, 1), b10 = distinct(10, 10000), a2000 = distinct(2000, 1),
             b2000 = distinct(2000, 10000);
  const DiffConfig config = DiffConfig::balanced();
  struct Case {
    const char* name;
    std::span<const RowMeta> old_records, new_records;
    bool exhausted, moves;
    GapStrategy expected;
  };
  const Case cases[] = {
      {"empty", {}, {}, false, false, GapStrategy::Empty},
      {"only_new", {}, b10, false, false, GapStrategy::AllInserted},
      {"only_old", a150, {}, false, true, GapStrategy::AllDeleted},
      {"moves_inside", a150, b150, false, true, GapStrategy::PlaceMoves},
      {"medium_no_shared", a150, b150, false, false, GapStrategy::Aligned},
      {"medium_shared", a150, b150_shared, false, false, GapStrategy::AlignWithMoves},
      {"long_old_recurses", a300, b10, false, false, GapStrategy::Recurse},
      {"long_old_at_depth_limit", a300, b10, true, false, GapStrategy::Aligned},
      {"huge_at_depth_limit", a2000, b2000, true, false, GapStrategy::LargeWithMoves},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_gap(c.old_records, c.new_records, config, c.exhausted, c.moves), c.expected);
  }
}

// A move wholly inside the one gap is reported, its pairs matched, and the
// other records aligned without it.
TEST(Assembly, PlacesMoveInsideGap) {
  std::vector<std::uint32_t> old_ids(20), new_ids(20);
  for (std::uint32_t k = 0; k < 20; ++k) old_ids[k] = new_ids[k] = 100 + k;
  // Old 10..12 moved to new 14..16.
  new_ids = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 113, 114, 115, 116, 110, 111, 112, 117, 118, 119};
  const auto old_records = records_from_ids(old_ids);
  const auto new_records = records_from_ids(new_ids);
  const BlockMove move{10, 14, 3};
  const AlignmentResult got =
      assemble_gap(old_records, new_records, {}, DiffConfig::balanced(), 0, std::span(&move, 1));
  expect_complete_alignment(got, 20, 20);
  // The rows the block jumped over moved too, seen from the rest of the gap.
  EXPECT_EQ(got.moves, (std::vector<BlockMove>{move, {13, 10, 4}}));
  Pairs expected;
  for (std::uint32_t k = 0; k < 10; ++k) expected.emplace_back(k, k);
  expected.insert(expected.end(), {{10, 14}, {11, 15}, {12, 16}, {13, 10}, {14, 11}, {15, 12}, {16, 13}});
  for (std::uint32_t k = 17; k < 20; ++k) expected.emplace_back(k, k);
  EXPECT_EQ(got.matched, expected);
}

// Once told to stop, every strategy still returns a complete alignment.
TEST(GapStrategies, StopStillCompletes) {
  struct StopNow final : StopCheck {
    bool should_stop() override { return true; }
  } stop;
  std::vector<std::uint32_t> old_ids(1200), new_ids(1200);
  for (std::uint32_t k = 0; k < 1200; ++k) {
    old_ids[k] = 1 + k % 7;
    new_ids[k] = 1 + (k * 3) % 11;
  }
  const auto old_records = records_from_ids(old_ids);
  const auto new_records = records_from_ids(new_ids);
  expect_complete_alignment(align_small_gap(old_records, new_records, 20000, 1500, &stop), 1200, 1200);
  expect_complete_alignment(align_small_gap(old_records, new_records, 1u << 30, 1500, &stop), 1200, 1200);
  expect_complete_alignment(align_gap_with_moves(old_records, new_records, DiffConfig::balanced(), &stop), 1200,
                            1200);
  expect_complete_alignment(assemble_gap(old_records, new_records, {}, DiffConfig::balanced(), 0, {}, &stop), 1200,
                            1200);
}

}  // namespace
}  // namespace gridlark
