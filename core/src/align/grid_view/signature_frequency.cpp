#include "core/src/align/grid_view/signature_frequency.h"

#include <algorithm>
#include <limits>

#include "core/src/model/common/signature_map.h"

namespace gridlark {
namespace {

void add_count(SignatureMap& counts, u128 signature) {
  std::uint32_t& n = counts[signature];
  if (n != std::numeric_limits<std::uint32_t>::max()) ++n;
}

std::uint32_t lookup(const SignatureMap& counts, u128 signature) {
  const std::uint32_t* n = counts.find(signature);
  return n == nullptr ? 0 : *n;
}

template <class Record>
HashStats count_both(std::span<const Record> old_records, std::span<const Record> new_records) {
  HashStats stats{SignatureMap(old_records.size()), SignatureMap(new_records.size())};
  for (const Record& r : old_records) add_count(stats.old_counts, r.signature);
  for (const Record& r : new_records) add_count(stats.new_counts, r.signature);
  return stats;
}

}  // namespace

void classify_frequencies(std::span<RowMeta> records, std::uint32_t rare_threshold,
                          std::uint32_t low_info_threshold) {
  if (records.empty()) return;
  SignatureMap counts(records.size());
  for (const RowMeta& r : records) {
    std::uint32_t& n = counts[r.signature];
    if (n != std::numeric_limits<std::uint32_t>::max()) ++n;
  }
  for (RowMeta& r : records) {
    if (r.frequency_class == FrequencyClass::LowInfo) continue;
    const std::uint32_t n = *counts.find(r.signature);
    if (n == 1) {
      r.frequency_class = FrequencyClass::Unique;
    } else if (n <= rare_threshold) {
      r.frequency_class = FrequencyClass::Rare;
    } else {
      r.frequency_class = FrequencyClass::Common;
    }
    if (r.non_blank_count < low_info_threshold || r.low_info) {
      r.low_info = true;
      r.frequency_class = FrequencyClass::LowInfo;
    }
  }
}

std::uint32_t HashStats::old_count(u128 signature) const { return lookup(old_counts, signature); }
std::uint32_t HashStats::new_count(u128 signature) const { return lookup(new_counts, signature); }

HashStats row_hash_stats(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records) {
  return count_both(old_records, new_records);
}

HashStats col_hash_stats(std::span<const ColMeta> old_records, std::span<const ColMeta> new_records) {
  return count_both(old_records, new_records);
}

bool is_deleted_unique(const HashStats& stats, u128 signature) {
  return stats.old_count(signature) == 1 && stats.new_count(signature) == 0;
}

bool is_inserted_unique(const HashStats& stats, u128 signature) {
  return stats.old_count(signature) == 0 && stats.new_count(signature) == 1;
}

std::uint32_t max_hash_frequency(const HashStats& stats) {
  std::uint32_t best = 0;
  const auto keep_largest = [&best](u128, std::uint32_t n) { best = std::max(best, n); };
  stats.old_counts.for_each(keep_largest);
  stats.new_counts.for_each(keep_largest);
  return best;
}

}  // namespace gridlark
