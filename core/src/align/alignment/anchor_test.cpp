/*
 * Checks how anchors are discovered and chained, on small sheets spelled as strings in which each
 * letter becomes one record. The helpers build the records and reduce anchors to (old index, new
 * index) pairs, so that expected results can be written as literals. The chain tests feed anchors
 * directly or compare two routes to the same chain; the discovery tests start from records.
 */
#include <gtest/gtest.h>

#include "core/src/align/alignment/anchor_chain.h"
#include "core/src/align/alignment/anchor_discovery.h"
#include "core/src/align/grid_view/signature_frequency.h"

namespace gridlark {
namespace {

// Records from letters: the letter is the signature; a lower-case letter is
// LowInfo. Classes are given by `classes` (U, R, C, L) when not derived.
std::vector<RowMeta> records(const std::string& letters, const std::string& classes = {}) {
  std::vector<RowMeta> out;
  for (std::size_t p = 0; p < letters.size(); ++p) {
    RowMeta m;
    m.signature = static_cast<unsigned char>(std::toupper(letters[p]));
    m.index = static_cast<std::uint32_t>(p);
    m.non_blank_count = 3;
    // Without `classes` a capital counts as Unique even if it repeats in the string: the class is
    // not counted from the letters. When given, `classes` needs one character per letter.
    char cls = classes.empty() ? 'U' : classes[p];
    // Comes after the class is read, so a lower-case letter is LowInfo whatever `classes` says.
    if (std::islower(static_cast<unsigned char>(letters[p]))) cls = 'L';
    switch (cls) {
      case 'U': m.frequency_class = FrequencyClass::Unique; break;
      case 'R': m.frequency_class = FrequencyClass::Rare; break;
      case 'C': m.frequency_class = FrequencyClass::Common; break;
      default:
        m.frequency_class = FrequencyClass::LowInfo;
        m.low_info = true;
    }
    out.push_back(m);
  }
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(const std::vector<Anchor>& anchors) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const Anchor& a : anchors) out.emplace_back(a.old_index, a.new_index);
  return out;
}

std::vector<Anchor> anchors_of(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> list) {
  std::vector<Anchor> out;
  for (auto [o, n] : list) out.push_back({o, n});
  return out;
}

TEST(AnchorChain, KeepsLongestIncreasingChain) {
  using P = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* name;
    std::vector<Anchor> anchors;
    P expected;
  };
  // In drops_crossing_anchor the old indices read 0, 5, 1, 2 in new order; the longest rising run
  // is 0, 1, 2, so (5, 1) goes. In the moved block, 2, 3 and 4 overwrite the tails 5, 6 and 7
  // before 8 arrives, so 8 links back to 4.
  const Case cases[] = {
      {"empty", {}, {}},
      {"drops_crossing_anchor", anchors_of({{0, 0}, {5, 1}, {1, 2}, {2, 3}}), P{{0, 0}, {1, 2}, {2, 3}}},
      {"equal_new_index_later_replaces", anchors_of({{3, 0}, {1, 0}}), P{{1, 0}}},
      {"unsorted_input", anchors_of({{2, 5}, {0, 1}, {1, 3}}), P{{0, 1}, {1, 3}, {2, 5}}},
      // Two chains of length 6 exist; the patience tails pick this one.
      {"moved_block_abcdefghi",
       anchors_of({{0, 0}, {1, 1}, {5, 2}, {6, 3}, {7, 4}, {2, 5}, {3, 6}, {4, 7}, {8, 8}}),
       P{{0, 0}, {1, 1}, {2, 5}, {3, 6}, {4, 7}, {8, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairs(chain_anchors(c.anchors)), c.expected);
  }
}

// Chained where they stand, the unique anchors give the chain of their list.
TEST(AnchorChain, CounterpartsChainAsTheirAnchors) {
  struct Case {
    const char* name;
    std::string old_letters, new_letters;
  };
  const Case cases[] = {
      {"none_shared", "ABC", "XYZ"},
      {"in_order_with_gaps", "ABCDE", "AXCYE"},
      {"moved_block", "ABCDEFGHI", "ABFGHCDEI"},
      {"reversed", "ABCDE", "EDCBA"},
      {"first_and_last_swapped", "ABCDE", "EBCDA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto old_records = records(c.old_letters);
    const auto new_records = records(c.new_letters);
    const std::vector<std::uint32_t> counterparts = unique_counterparts(old_records, new_records);
    std::vector<Anchor> chained;
    // Each k is a position in new_records, and counterparts[k] is the old index paired with it.
    // The comparison below covers order as well as content.
    for (const std::uint32_t k : chain_counterparts(counterparts)) {
      chained.push_back({counterparts[k], new_records[k].index});
    }
    EXPECT_EQ(chained, chain_anchors(find_unique_anchors(old_records, new_records)));
  }
}

TEST(AnchorDiscovery, UniqueAnchorsNeedUniqueOnBothSides) {
  // B is Rare on the new side, so it is no anchor; C's old record lies
  // outside the slice handed in.
  const auto old_records = records("ABC", "UUU");
  const auto new_records = records("CBBA", "URRU");
  const auto found = find_unique_anchors(std::span(old_records).first(2), new_records);
  // Only A is left: old index 0, new index 3.
  EXPECT_EQ(pairs(found), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}}));
}

TEST(AnchorDiscovery, KgramWindowsOccurringOnceOnEachSide) {
  using P = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* name;
    std::string old_letters, new_letters;
    std::uint32_t k;
    P expected;
  };
  // In ordered_window_once the window A B C starts at old 4 and new 2, and gives one anchor at its
  // first record, not one for each letter. In window_twice_in_old, A B stands at old 0 and 3, so
  // its single place on the new side is not enough.
  const Case cases[] = {
      {"k_zero", "ABC", "ABC", 0, {}},
      {"k_longer_than_old", "AB", "ABC", 3, {}},
      // A, B, C repeat on both sides, but A B C in that order once per side.
      {"ordered_window_once", "CBAXABCCB", "BCABCYCAB", 3, P{{4, 2}}},
      {"low_info_record_blocks_window", "XaBY", "ZaBW", 2, {}},
      {"window_twice_in_old", "ABQAB", "ZAB", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = pairs(find_kgram_anchors(records(c.old_letters), records(c.new_letters), c.k));
    // Sorted because the order in which windows are found is not under test.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.expected);
  }
}

TEST(AnchorDiscovery, WindowHashDependsOnOrder) {
  const auto abc = records("ABC");
  const auto cba = records("CBA");
  EXPECT_NE(kgram_window_hash(abc), kgram_window_hash(cba));
  // Same letters, but all Common instead of Unique: the class must not enter the hash.
  EXPECT_EQ(kgram_window_hash(abc), kgram_window_hash(records("ABC", "CCC")));
}

}  // namespace
}  // namespace gridlark
