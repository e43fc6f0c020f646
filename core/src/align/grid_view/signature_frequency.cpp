#include "core/src/align/grid_view/signature_frequency.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "core/src/model/common/check.h"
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

// Below this many records one table serves them all.
constexpr std::size_t kPartitionMinRecords = 65536;
// Records are taken in parts by the top bits of their signature: each
// part's table stays in cache, where one table of a million-row sheet
// would miss on nearly every record, and the parts are taken on the pool.
constexpr int kPartBits = 8;
constexpr std::size_t kParts = std::size_t{1} << kPartBits;

std::size_t part_of(u128 signature) { return static_cast<std::size_t>(high64(signature) >> (64 - kPartBits)); }

// The positions of the records `keep` accepts, grouped by part and
// ascending within each, so that a part's pass takes its own records in
// order. Positions alone, not the signatures too: on a million-row sheet
// these are 4 MiB of fresh memory a side instead of 24.
struct SignatureParts {
  std::vector<std::size_t> starts;  // kParts + 1
  std::vector<std::uint32_t> positions;

  std::span<const std::uint32_t> part(std::size_t p) const {
    return {positions.data() + starts[p], starts[p + 1] - starts[p]};
  }
};

// Records per task of the partition. Each task counts its records per
// part, and once the counts are summed in chunk order writes its own
// positions: a part's positions stay ascending, as one pass leaves them.
constexpr std::size_t kPartitionChunk = std::size_t{1} << 15;

template <class Keep>
SignatureParts partition_records(std::span<const RowMeta> records, Keep keep) {
  GL_CHECK(records.size() <= std::numeric_limits<std::uint32_t>::max(), "record positions fit 32 bits");
  const std::size_t chunks = (records.size() + kPartitionChunk - 1) / kPartitionChunk;
  auto chunk_range = [&](std::size_t chunk) {
    const std::size_t begin = chunk * kPartitionChunk;
    return std::pair{begin, std::min(records.size(), begin + kPartitionChunk)};
  };
  // [chunk * kParts + part]: the chunk's count of the part, then the slot
  // its first position goes to.
  std::vector<std::size_t> at(chunks * kParts, 0);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t chunk) {
    const auto [begin, end] = chunk_range(chunk);
    std::size_t* const own = at.data() + chunk * kParts;
    for (std::size_t k = begin; k < end; ++k) {
      if (keep(records[k])) ++own[part_of(records[k].signature)];
    }
  });
  SignatureParts parts;
  parts.starts.assign(kParts + 1, 0);
  std::size_t next = 0;
  for (std::size_t part = 0; part < kParts; ++part) {
    parts.starts[part] = next;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      const std::size_t count = at[chunk * kParts + part];
      at[chunk * kParts + part] = next;
      next += count;
    }
  }
  parts.starts[kParts] = next;
  parts.positions.resize(next);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t chunk) {
    const auto [begin, end] = chunk_range(chunk);
    std::size_t* const cursor = at.data() + chunk * kParts;
    for (std::size_t k = begin; k < end; ++k) {
      if (keep(records[k])) parts.positions[cursor[part_of(records[k].signature)]++] = static_cast<std::uint32_t>(k);
    }
  });
  return parts;
}

// The class of a record whose signature occurs `n` times among its own.
void classify_record(RowMeta& r, std::uint32_t n, std::uint32_t rare_threshold, std::uint32_t low_info_threshold) {
  if (r.frequency_class == FrequencyClass::LowInfo) return;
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

bool is_unique(const RowMeta& r) { return r.frequency_class == FrequencyClass::Unique; }

}  // namespace

void classify_frequencies(std::span<RowMeta> records, std::uint32_t rare_threshold,
                          std::uint32_t low_info_threshold) {
  const std::size_t n = records.size();
  if (n == 0) return;
  if (n < kPartitionMinRecords) {
    SignatureMap table(n);
    for (const RowMeta& r : records) add_count(table, r.signature);
    for (RowMeta& r : records) classify_record(r, *table.find(r.signature), rare_threshold, low_info_threshold);
    return;
  }
  // Each part classifies its own records once they are counted: a class
  // reads only its signature's count, and a part holds every record of it.
  const SignatureParts parts = partition_records(records, [](const RowMeta&) { return true; });
  tbb::parallel_for(std::size_t{0}, kParts, [&](std::size_t part) {
    const std::span<const std::uint32_t> own = parts.part(part);
    SignatureMap table(own.size());
    for (const std::uint32_t k : own) add_count(table, records[k].signature);
    for (const std::uint32_t k : own) {
      classify_record(records[k], *table.find(records[k].signature), rare_threshold, low_info_threshold);
    }
  });
}

std::uint32_t HashStats::old_count(u128 signature) const { return lookup(old_counts, signature); }
std::uint32_t HashStats::new_count(u128 signature) const { return lookup(new_counts, signature); }

HashStats row_hash_stats(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records) {
  return count_both(old_records, new_records);
}

HashStats col_hash_stats(std::span<const ColMeta> old_records, std::span<const ColMeta> new_records) {
  return count_both(old_records, new_records);
}

std::vector<std::uint32_t> unique_counterparts(std::span<const RowMeta> old_records,
                                               std::span<const RowMeta> new_records) {
  std::vector<std::uint32_t> counterparts(new_records.size(), kNoCounterpart);
  if (old_records.size() < kPartitionMinRecords || new_records.size() < kPartitionMinRecords) {
    SignatureMap old_unique(old_records.size());
    for (const RowMeta& r : old_records) {
      if (is_unique(r)) old_unique.try_emplace(r.signature, r.index);
    }
    if (old_unique.size() == 0) return counterparts;
    for (std::size_t k = 0; k < new_records.size(); ++k) {
      if (!is_unique(new_records[k])) continue;
      if (const std::uint32_t* old_index = old_unique.find(new_records[k].signature)) counterparts[k] = *old_index;
    }
    return counterparts;
  }
  SignatureParts old_parts, new_parts;
  tbb::parallel_invoke([&] { old_parts = partition_records(old_records, is_unique); },
                       [&] { new_parts = partition_records(new_records, is_unique); });
  // Each part writes only the places of its own new records.
  tbb::parallel_for(std::size_t{0}, kParts, [&](std::size_t part) {
    const std::span<const std::uint32_t> old_own = old_parts.part(part);
    if (old_own.empty()) return;
    SignatureMap old_unique(old_own.size());
    for (const std::uint32_t k : old_own) old_unique.try_emplace(old_records[k].signature, old_records[k].index);
    for (const std::uint32_t k : new_parts.part(part)) {
      if (const std::uint32_t* old_index = old_unique.find(new_records[k].signature)) counterparts[k] = *old_index;
    }
  });
  return counterparts;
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
