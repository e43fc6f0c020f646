#include "core/src/align/grid_view/signature_frequency.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace gridlark {
namespace {

using FC = FrequencyClass;

RowMeta record(u128 signature, std::uint16_t non_blank, FC initial = FC::Common) {
  RowMeta m;
  m.signature = signature;
  m.non_blank_count = non_blank;
  m.frequency_class = initial;
  m.low_info = initial == FC::LowInfo;
  return m;
}

std::vector<FC> classes_of(const std::vector<RowMeta>& records) {
  std::vector<FC> out;
  for (const RowMeta& r : records) {
    out.push_back(r.frequency_class);
    EXPECT_EQ(r.low_info, r.frequency_class == FC::LowInfo);
  }
  return out;
}

TEST(SignatureFrequency, ClassifiesByCountAndContent) {
  struct Case {
    const char* name;
    std::vector<RowMeta> records;
    std::uint32_t rare, low_info;
    std::vector<FC> expected;
  };
  const Case cases[] = {
      {"empty", {}, 5, 2, {}},
      {"rare_pair_and_unique", {record(1, 2), record(1, 2), record(2, 3)}, 5, 2, {FC::Rare, FC::Rare, FC::Unique}},
      {"five_equal_are_rare", std::vector<RowMeta>(5, record(7, 2)), 5, 2, std::vector<FC>(5, FC::Rare)},
      {"six_equal_are_common", std::vector<RowMeta>(6, record(7, 2)), 5, 2, std::vector<FC>(6, FC::Common)},
      {"single_cell_is_low_info", {record(1, 1)}, 5, 2, {FC::LowInfo}},
      {"single_cell_kept_at_threshold_one", {record(1, 1)}, 5, 1, {FC::Unique}},
      {"low_info_stays_and_still_counts",
       {record(1, 0, FC::LowInfo), record(1, 4)}, 5, 0, {FC::LowInfo, FC::Rare}},
      {"no_rare_below_two", {record(1, 2), record(1, 2)}, 1, 2, {FC::Common, FC::Common}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowMeta> records = c.records;
    classify_frequencies(records, c.rare, c.low_info);
    EXPECT_EQ(classes_of(records), c.expected);
  }
}

// Enough records that they are counted in parts by their signatures' top
// bits: pairs, a key repeated thousands of times, uniques and LowInfo
// records spread over every part, each class as its key's count says.
TEST(SignatureFrequency, ManyRecordsClassAsTheirCountsSay) {
  const auto spread = [](std::uint64_t key) {  // any bits, from every key
    std::uint64_t z = key + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    return z ^ (z >> 27);
  };
  std::vector<std::uint64_t> keys;
  for (std::uint64_t k = 0; k < 190000; ++k) keys.push_back(k % 150000);  // keys below 40000 twice
  for (std::uint64_t k = 0; k < 10000; ++k) keys.push_back(7);
  std::map<std::uint64_t, std::uint32_t> count;
  for (const std::uint64_t key : keys) ++count[key];
  std::vector<RowMeta> records;
  std::vector<FC> expected;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const bool low = k % 1000 == 3;
    records.push_back(record(make_u128(spread(keys[k]), keys[k]), 4, low ? FC::LowInfo : FC::Common));
    const std::uint32_t n = count[keys[k]];
    expected.push_back(low ? FC::LowInfo : n == 1 ? FC::Unique : n <= 5 ? FC::Rare : FC::Common);
  }
  classify_frequencies(records, 5, 2);
  EXPECT_EQ(classes_of(records), expected);
}

// Small sequences take one table and large ones parts on the pool: both
// give every new Unique record the first old Unique record of its
// signature, and nothing to records of any other class on either side.
TEST(SignatureFrequency, UniqueCounterpartsAlikeAtEverySize) {
  const auto spread = [](std::uint64_t key) {
    std::uint64_t z = key + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    return z ^ (z >> 27);
  };
  const auto unique = [&](std::uint64_t key, std::uint32_t index) {
    RowMeta r = record(make_u128(spread(key), key), 4, FC::Unique);
    r.index = index;
    return r;
  };
  for (const std::uint32_t n : {50u, 100000u}) {
    SCOPED_TRACE(n);
    std::vector<RowMeta> old_records, new_records;
    for (std::uint32_t k = 0; k < n; ++k) {
      RowMeta r = unique(k, 10 + k);
      if (k % 7 == 1) r.frequency_class = FC::Rare;  // present, but not Unique, on the old side
      old_records.push_back(r);
    }
    // Classes of an enclosing sequence: two old records of a signature both
    // Unique, the first one counts.
    old_records.push_back(unique(2, 5));
    std::vector<std::uint32_t> expected;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint64_t key = n - 1 - k;  // reversed, and every third one new
      RowMeta r = unique(k % 3 == 0 ? key + n : key, k);
      if (k % 11 == 4) r.frequency_class = FC::LowInfo;
      new_records.push_back(r);
      const bool paired = k % 3 != 0 && k % 11 != 4 && key % 7 != 1;
      expected.push_back(paired ? static_cast<std::uint32_t>(10 + key) : kNoCounterpart);
    }
    EXPECT_EQ(unique_counterparts(old_records, new_records), expected);
  }
  EXPECT_EQ(unique_counterparts({}, std::vector<RowMeta>(3, record(1, 2))),
            std::vector<std::uint32_t>(3, kNoCounterpart));
}

TEST(SignatureFrequency, HashStatsQueries) {
  EXPECT_EQ(max_hash_frequency(row_hash_stats({}, {})), 0u);

  const std::vector<RowMeta> old_records = {record(1, 2), record(1, 2), record(1, 2), record(2, 2), record(3, 2)};
  const std::vector<RowMeta> new_records = {record(4, 2), record(4, 2), record(4, 2), record(4, 2), record(2, 2),
                                            record(5, 2)};
  const HashStats stats = row_hash_stats(old_records, new_records);
  EXPECT_EQ(max_hash_frequency(stats), 4u);
  EXPECT_TRUE(is_deleted_unique(stats, 3));
  EXPECT_FALSE(is_inserted_unique(stats, 3));
  EXPECT_TRUE(is_inserted_unique(stats, 5));
  // Once on each side: neither.
  EXPECT_FALSE(is_deleted_unique(stats, 2));
  EXPECT_FALSE(is_inserted_unique(stats, 2));
  EXPECT_FALSE(is_deleted_unique(stats, 1));  // three times in old

  const std::vector<ColMeta> cols = {{9, 0, 1, 0}, {9, 1, 1, 0}};
  EXPECT_EQ(col_hash_stats(cols, {}).old_count(9), 2u);
}

}  // namespace
}  // namespace gridlark
