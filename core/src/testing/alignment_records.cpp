/*
 * Builds row records from ids or letters for alignment tests, and checks an alignment result
 * against the record counts of both sides. records() maps letters to ids and hands them to
 * records_from_ids(), so both forms share one classification.
 */
#include "core/src/testing/alignment_records.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/src/align/grid_view/signature_frequency.h"

namespace gridlark::testing {

std::vector<RowMeta> records_from_ids(std::span<const std::uint32_t> ids) {
  std::vector<RowMeta> out(ids.size());
  for (std::size_t p = 0; p < ids.size(); ++p) {
    RowMeta& m = out[p];
    m.index = static_cast<std::uint32_t>(p);
    // Spread the ids so that signatures look like hashes in both halves.
    m.signature = make_u128(ids[p] * 0x9e3779b97f4a7c15ULL + 1, ids[p]);
    m.non_blank_count = ids[p] == 0 ? 0 : 3;
    m.frequency_class = ids[p] == 0 ? FrequencyClass::LowInfo : FrequencyClass::Common;
    m.low_info = ids[p] == 0;
  }
  // Runs after the loop because a frequency class depends on the whole sequence; the classes set
  // above are only a starting point.
  classify_frequencies(out, 5, 2);
  return out;
}

std::vector<RowMeta> records(std::string_view letters) {
  std::vector<std::uint32_t> ids;
  // The cast keeps a negative char from turning into a huge id.
  for (char c : letters) ids.push_back(c == '.' ? 0 : static_cast<unsigned char>(c));
  return records_from_ids(ids);
}

void expect_complete_alignment(const AlignmentResult& result, std::size_t old_count, std::size_t new_count) {
  EXPECT_TRUE(std::is_sorted(result.matched.begin(), result.matched.end()));
  EXPECT_TRUE(std::is_sorted(result.inserted.begin(), result.inserted.end()));
  EXPECT_TRUE(std::is_sorted(result.deleted.begin(), result.deleted.end()));
  EXPECT_TRUE(std::is_sorted(result.moves.begin(), result.moves.end()));
  // Equal moves are neighbours once the list is sorted, so comparing adjacent entries finds a
  // repeat.
  EXPECT_EQ(std::adjacent_find(result.moves.begin(), result.moves.end()), result.moves.end()) << "a move twice";
  std::vector<int> old_seen(old_count, 0), new_seen(new_count, 0);
  for (const auto& [o, n] : result.matched) {
    // Guards the indexing below; a failure leaves this function at once.
    ASSERT_LT(o, old_count);
    ASSERT_LT(n, new_count);
    ++old_seen[o];
    ++new_seen[n];
  }
  for (std::uint32_t o : result.deleted) {
    ASSERT_LT(o, old_count);
    ++old_seen[o];
  }
  for (std::uint32_t n : result.inserted) {
    ASSERT_LT(n, new_count);
    ++new_seen[n];
  }
  // A count of 0 is an index the result lost, 2 one it lists twice, such as both matched and
  // deleted.
  for (std::size_t k = 0; k < old_count; ++k) EXPECT_EQ(old_seen[k], 1) << "old " << k;
  for (std::size_t k = 0; k < new_count; ++k) EXPECT_EQ(new_seen[k], 1) << "new " << k;
  for (const BlockMove& m : result.moves) {
    EXPECT_GE(m.len, 1u);
    for (std::uint32_t k = 0; k < m.len; ++k) {
      // The binary search relies on the matched list being sorted, as checked at the top.
      EXPECT_TRUE(std::binary_search(result.matched.begin(), result.matched.end(),
                                     IndexPair{m.src_start + k, m.dst_start + k}))
          << "move pair not matched";
    }
  }
}

}  // namespace gridlark::testing
