#include "core/src/align/alignment/sequence_alignment.h"

#include <numeric>

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include "core/src/align/alignment/anchor_chain.h"
#include "core/src/align/alignment/anchor_discovery.h"
#include "core/src/align/alignment/move_extraction.h"
#include "core/src/align/alignment/reordered_rows.h"
#include "core/src/testing/alignment_records.h"

namespace gridlark {
namespace {

using testing::expect_complete_alignment;
using testing::records;
using testing::records_from_ids;
using Pairs = std::vector<IndexPair>;
using Indices = std::vector<std::uint32_t>;
using Moves = std::vector<BlockMove>;

Pairs diagonal(std::uint32_t old_first, std::uint32_t new_first, std::uint32_t len) {
  Pairs out;
  for (std::uint32_t k = 0; k < len; ++k) out.emplace_back(old_first + k, new_first + k);
  return out;
}

Pairs concat(std::initializer_list<Pairs> parts) {
  Pairs out;
  for (const Pairs& p : parts) out.insert(out.end(), p.begin(), p.end());
  std::sort(out.begin(), out.end());
  return out;
}

struct Case {
  std::string name;
  std::vector<RowMeta> old_records, new_records;
  AlignmentResult expected;
};

std::vector<Case> letter_cases() {
  auto c = [](std::string name, std::string_view o, std::string_view n, Pairs matched, Indices inserted,
              Indices deleted, Moves moves = {}) {
    return Case{std::move(name), records(o), records(n),
                AlignmentResult{std::move(matched), std::move(inserted), std::move(deleted), std::move(moves)}};
  };
  return {
      c("both_empty", "", "", {}, {}, {}),
      c("old_empty", "", "ABC", {}, {0, 1, 2}, {}),
      c("new_empty", "ABC", "", {}, {}, {0, 1, 2}),
      c("identical", "ABCDE", "ABCDE", diagonal(0, 0, 5), {}, {}),
      c("one_insert", "ABCDE", "ABXCDE", concat({diagonal(0, 0, 2), diagonal(2, 3, 3)}), {2}, {}),
      c("one_delete", "ABCDE", "ABDE", concat({diagonal(0, 0, 2), diagonal(3, 2, 2)}), {}, {2}),
      // A lone changed row between anchors pairs by position (the cell diff
      // then reports the edit).
      c("replace", "ABCDE", "ABXDE", diagonal(0, 0, 5), {}, {}),
      c("ten_equal_one_deleted_last_goes", "AAAAAAAAAA", "AAAAAAAAA", diagonal(0, 0, 9), {}, {9}),
      c("five_equal_against_three", "AAAAA", "AAA", diagonal(0, 0, 3), {}, {3, 4}),
      c("run_level", "AAABB", "ABBBBB", {{0, 0}, {3, 1}, {4, 2}}, {3, 4, 5}, {1, 2}),
      c("runs_disagree_general_road", "AABB", "BBAA", {{2, 0}, {3, 1}}, {2, 3}, {0, 1}),
      c("unique_tail_inserted", "ABC", "ABCDE", diagonal(0, 0, 3), {3, 4}, {}),
      c("blank_run_with_insert_in_middle", "A....B", "A..X..B", {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6}},
        {3}, {}),
      // F G H moved before C D E: the move spans two gaps, so at this level
      // its rows come back deleted and inserted.
      c("moved_block_across_gaps", "ABCDEFGHI", "ABFGHCDEI", {{0, 0}, {1, 1}, {2, 5}, {3, 6}, {4, 7}, {8, 8}},
        {2, 3, 4}, {5, 6, 7}),
      // X Y Z occur twice in old and once in new: not anchors, but move
      // candidates; the block lies in the gap between A and B and is placed.
      c("move_inside_one_gap", "AXYZefghBXYZC", "AEFGHXYZBC",
        {{0, 0}, {1, 5}, {2, 6}, {3, 7}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 8}, {12, 9}}, {}, {9, 10, 11},
        {{1, 5, 3}}),
  };
}

std::vector<Case> generated_cases() {
  std::vector<Case> cases;
  {
    // 300 distinct rows; rows 100..102 moved to just after row 200.
    std::vector<std::uint32_t> old_ids(300), new_ids;
    std::iota(old_ids.begin(), old_ids.end(), 1);
    for (std::uint32_t p = 0; p < 300; ++p) {
      if (p >= 100 && p <= 102) continue;
      new_ids.push_back(old_ids[p]);
      if (p == 200) new_ids.insert(new_ids.end(), {101, 102, 103});
    }
    cases.push_back({"three_row_move_in_300", records_from_ids(old_ids), records_from_ids(new_ids),
                     {concat({diagonal(0, 0, 100), diagonal(103, 100, 98), diagonal(201, 201, 99)}), {198, 199, 200},
                      {100, 101, 102}, {}}});
  }
  {
    // The same 1500-row block stacked twice, one row inserted at 700.
    std::vector<std::uint32_t> old_ids;
    for (int copy = 0; copy < 2; ++copy) {
      for (std::uint32_t k = 1; k <= 1500; ++k) old_ids.push_back(k);
    }
    std::vector<std::uint32_t> new_ids = old_ids;
    new_ids.insert(new_ids.begin() + 700, 99999);
    cases.push_back({"stacked_block_insert_at_700", records_from_ids(old_ids), records_from_ids(new_ids),
                     {concat({diagonal(0, 0, 700), diagonal(700, 701, 2300)}), {700}, {}, {}}});
  }
  {
    // 1800 records, every id six times (Common: no anchors, no move
    // candidates), ten deleted at 100: longer than small_gap_max_rows, so the
    // large-gap alignment decides. Its records repeat, and the edit script
    // deletes the ten where they were; every other record keeps its pair
    // (the queues would pair the later copies of the ten ids one copy off).
    std::vector<std::uint32_t> old_ids;
    for (std::uint32_t p = 0; p < 1800; ++p) old_ids.push_back(p % 300 + 1);
    std::vector<std::uint32_t> new_ids = old_ids;
    new_ids.erase(new_ids.begin() + 100, new_ids.begin() + 110);
    AlignmentResult expected;
    for (std::uint32_t p = 0; p < 1800; ++p) {
      if (p >= 100 && p < 110) {
        expected.deleted.push_back(p);
      } else {
        expected.matched.emplace_back(p, p < 100 ? p : p - 10);
      }
    }
    cases.push_back({"gap_longer_than_small_gap_max_rows", records_from_ids(old_ids), records_from_ids(new_ids),
                     expected});
  }
  return cases;
}

TEST(SequenceAlignment, Cases) {
  std::vector<Case> cases = letter_cases();
  for (Case& c : generated_cases()) cases.push_back(std::move(c));
  const DiffConfig config = DiffConfig::balanced();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AlignmentResult got = align_sequences(c.old_records, c.new_records, config);
    expect_complete_alignment(got, c.old_records.size(), c.new_records.size());
    EXPECT_EQ(got.matched, c.expected.matched);
    EXPECT_EQ(got.inserted, c.expected.inserted);
    EXPECT_EQ(got.deleted, c.expected.deleted);
    EXPECT_EQ(got.moves, c.expected.moves);
  }
}

TEST(SequenceAlignment, IdenticalIgnoresMoveSettings) {
  DiffConfig config = DiffConfig::fastest();
  config.max_move_iterations = 0;
  const auto seq = records("ABCABC");
  EXPECT_EQ(align_sequences(seq, seq, config).matched, diagonal(0, 0, 6));
}

// A block moved with one row edited: fuzzy presets accept it as a move at
// the extraction step; at this level source and destination lie in two gaps,
// so every preset reports the same deletions and insertions.
TEST(SequenceAlignment, MovedBlockWithEditAcrossPresets) {
  const auto old_records = records("ABCDEFGHIJKLM");
  const auto new_records = records("AFGHIJKLMBcDE");
  for (const DiffConfig& config : {DiffConfig::fastest(), DiffConfig::balanced(), DiffConfig::most_precise()}) {
    const AlignmentResult got = align_sequences(old_records, new_records, config);
    expect_complete_alignment(got, 13, 13);
    EXPECT_EQ(got.deleted, (Indices{1, 2, 3, 4}));
    EXPECT_EQ(got.inserted, (Indices{9, 10, 11, 12}));
    EXPECT_TRUE(got.moves.empty());
  }
}

// A gap longer than small_gap_max_rows recurses while depth remains (and,
// finding no anchor, takes the plain greedy alignment); at the depth limit it
// is aligned greedily with the displaced runs of its pairs reported as moves.
TEST(SequenceAlignment, RecursionDepthLimit) {
  std::vector<std::uint32_t> old_ids;
  for (std::uint32_t p = 0; p < 1800; ++p) old_ids.push_back(p % 300 + 1);
  std::vector<std::uint32_t> new_ids = old_ids;
  new_ids.erase(new_ids.begin() + 100, new_ids.begin() + 110);
  const auto old_records = records_from_ids(old_ids);
  const auto new_records = records_from_ids(new_ids);

  DiffConfig config = DiffConfig::balanced();
  const AlignmentResult deep = align_sequences(old_records, new_records, config);
  config.max_recursion_depth = 0;
  const AlignmentResult exhausted = align_sequences(old_records, new_records, config);
  for (const AlignmentResult* r : {&deep, &exhausted}) expect_complete_alignment(*r, 1800, 1790);
  EXPECT_TRUE(deep.moves.empty());
  EXPECT_EQ(exhausted.matched, deep.matched);
  EXPECT_FALSE(exhausted.moves.empty());
  EXPECT_EQ(exhausted.moves, moves_from_matched_pairs(exhausted.matched));
}

TEST(SequenceAlignment, AlignRowsCopiesSignatures) {
  const DiffConfig config = DiffConfig::balanced();
  Grid old_grid(4, 2), new_grid(6, 2);
  for (std::uint32_t row = 0; row < 6; ++row) {
    const Cell cell(CellValue::of_number(row), std::nullopt);
    if (row < 4) old_grid.insert_cell(row, 0, cell);
    new_grid.insert_cell(row, 1, cell);
  }
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  const RowAlignment got = align_rows(old_view, new_view, config);
  ASSERT_EQ(got.old_signatures.size(), 4u);
  ASSERT_EQ(got.new_signatures.size(), 6u);
  for (std::uint32_t row = 0; row < 6; ++row) {
    if (row < 4) {
      EXPECT_EQ(got.old_signatures[row], old_grid.row_sig(row));
    }
    EXPECT_EQ(got.new_signatures[row], new_grid.row_sig(row));
  }
  expect_complete_alignment(got.alignment, 4, 6);
}

}  // namespace
}  // namespace gridlark

namespace gridlark {
namespace {

struct Shuffled {
  std::vector<RowMeta> old_records, new_records;
};

// Stops after a number of polls, standing in for the diff's time limit.
struct StopAfterPolls final : StopCheck {
  std::uint64_t polls = 0;
  std::uint64_t limit;
  explicit StopAfterPolls(std::uint64_t n) : limit(n) {}
  bool should_stop() override { return ++polls > limit; }
};

Shuffled blocks(std::uint32_t blocks) {
  std::vector<std::uint32_t> order(blocks);
  std::iota(order.begin(), order.end(), 0);
  std::uint64_t state = 12345;
  for (std::uint32_t k = blocks - 1; k > 0; --k) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    std::swap(order[k], order[(state >> 33) % (k + 1)]);
  }
  std::vector<std::uint32_t> old_ids, new_ids;
  for (std::uint32_t k = 0; k < 3 * blocks; ++k) old_ids.push_back(k + 1);
  for (std::uint32_t block : order) {
    for (std::uint32_t k = 0; k < 3; ++k) new_ids.push_back(3 * block + k + 1);
  }
  return {records_from_ids(old_ids), records_from_ids(new_ids)};
}

// Distinct rows whose 3-row blocks are shuffled: thousands of move
// candidates, an assignment over them and thousands of gaps. A stop request
// part-way ends the work early, and the alignment is still complete.
TEST(SequenceAlignment, StopLeavesCompleteAlignment) {
  const Shuffled s = blocks(3334);
  StopAfterPolls stop(2000);
  const AlignmentResult got = align_sequences(s.old_records, s.new_records, DiffConfig::balanced(), &stop);
  EXPECT_GT(stop.polls, stop.limit);
  expect_complete_alignment(got, s.old_records.size(), s.new_records.size());
}

// A table reordered as a whole is matched by content without assembling the
// stretches between its few chained anchors: that must give what the full
// alignment gives once its reordered rows are extracted, edited rows
// included.
TEST(SequenceAlignment, ReorderedRowsAreMatchedAsTheFullAlignmentWould) {
  const DiffConfig config = DiffConfig::balanced();
  const Shuffled s = blocks(400);
  auto grid_of = [](const std::vector<RowMeta>& records, bool edit) {
    Grid grid(static_cast<std::uint32_t>(records.size()), 2);
    for (std::uint32_t row = 0; row < records.size(); ++row) {
      const double id = static_cast<double>(low64(records[row].signature));
      grid.insert_cell(row, 0, Cell(CellValue::of_number(id), std::nullopt));
      // Two rows edited, one past the last old id (a row replaced).
      const bool edited = edit && (row == 7 || row == 500 || row == 900);
      grid.insert_cell(row, 1, Cell(CellValue::of_number(edited ? -id : id * 2), std::nullopt));
    }
    return grid;
  };
  const Grid old_grid = grid_of(s.old_records, false), new_grid = grid_of(s.new_records, true);
  const GridView old_view = build_grid_view(old_grid, config), new_view = build_grid_view(new_grid, config);
  const RowAlignment got = align_rows(old_view, new_view, config);
  AlignmentResult full = align_sequences(old_view.row_meta, new_view.row_meta, config);
  const ReorderedRowCells cells{old_view.row_cells, new_view.row_cells};
  extract_reordered_rows(full, got.old_signatures, got.new_signatures, nullptr, &cells);
  EXPECT_EQ(got.alignment, full);
  EXPECT_GT(got.alignment.moves.size(), 100u);
  // Each edited row kept its id: it moves with its edit.
  EXPECT_TRUE(got.alignment.deleted.empty());
  EXPECT_TRUE(got.alignment.inserted.empty());
}

// Move scoring runs on the pool; the result must not depend on it.
TEST(SequenceAlignment, SameResultWithOneAndEightThreads) {
  const Shuffled s = blocks(600);
  auto run = [&](int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    DiffConfig config = DiffConfig::balanced();
    return std::pair(align_sequences(s.old_records, s.new_records, config),
                     extract_block_moves(s.old_records, s.new_records,
                                         chain_anchors(find_unique_anchors(s.old_records, s.new_records)), config));
  };
  const auto one = run(1);
  const auto eight = run(8);
  EXPECT_FALSE(one.second.empty());
  EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace gridlark
