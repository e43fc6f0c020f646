#include "core/src/align/grid_view/signature_frequency.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <tbb/parallel_for.h>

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

// Below this many records one table counts them all.
constexpr std::size_t kPartitionMinRecords = 65536;
// Records are counted in parts by the top bits of their signature: each
// part's table stays in cache, where one table of a million-row sheet
// would miss on nearly every record, and the parts are counted on the pool.
constexpr int kPartBits = 8;

// How often each record's signature occurs among `records`: [k] for
// records[k].
std::vector<std::uint32_t> signature_counts(std::span<const RowMeta> records) {
  const std::size_t n = records.size();
  std::vector<std::uint32_t> counts(n);
  if (n < kPartitionMinRecords) {
    SignatureMap table(n);
    for (const RowMeta& r : records) add_count(table, r.signature);
    for (std::size_t k = 0; k < n; ++k) counts[k] = *table.find(records[k].signature);
    return counts;
  }
  constexpr std::size_t kParts = std::size_t{1} << kPartBits;
  const auto part_of = [](u128 signature) { return static_cast<std::size_t>(high64(signature) >> (64 - kPartBits)); };
  // The records' signatures and indices grouped by part, in record order
  // within each: a part's pass reads its own entries in a row.
  struct Entry {
    u128 signature;
    std::size_t index;
  };
  std::vector<std::size_t> starts(kParts + 1, 0);
  for (const RowMeta& r : records) ++starts[part_of(r.signature) + 1];
  for (std::size_t part = 0; part < kParts; ++part) starts[part + 1] += starts[part];
  std::vector<Entry> entries(n);
  std::vector<std::size_t> cursor(starts.begin(), starts.end() - 1);
  for (std::size_t k = 0; k < n; ++k) entries[cursor[part_of(records[k].signature)]++] = {records[k].signature, k};
  tbb::parallel_for(std::size_t{0}, kParts, [&](std::size_t part) {
    const std::span<const Entry> own(entries.data() + starts[part], starts[part + 1] - starts[part]);
    SignatureMap table(own.size());
    for (const Entry& e : own) add_count(table, e.signature);
    for (const Entry& e : own) counts[e.index] = *table.find(e.signature);
  });
  return counts;
}

}  // namespace

void classify_frequencies(std::span<RowMeta> records, std::uint32_t rare_threshold,
                          std::uint32_t low_info_threshold) {
  if (records.empty()) return;
  const std::vector<std::uint32_t> counts = signature_counts(records);
  for (std::size_t k = 0; k < records.size(); ++k) {
    RowMeta& r = records[k];
    if (r.frequency_class == FrequencyClass::LowInfo) continue;
    const std::uint32_t n = counts[k];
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
