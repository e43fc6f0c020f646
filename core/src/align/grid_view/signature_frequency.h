// How often signatures occur: the frequency class of every record of one
// sequence, the records unique on both sides of an old and a new sequence,
// and the side-by-side counts that the detectors use to give up on
// repetitive input.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/src/align/grid_view/row_meta.h"
#include "core/src/model/common/signature_map.h"
#include "core/src/model/common/u128.h"

namespace gridlark {

// Classifies every record in place by how often its signature occurs in
// `records` (LowInfo records count too): once is Unique, 2 to `rare_threshold`
// times Rare, more Common. A record with fewer than `low_info_threshold`
// non-empty cells, or already flagged, becomes LowInfo; LowInfo stays.
// Example: signatures a, a, b with threshold 5 give Rare, Rare, Unique.
void classify_frequencies(std::span<RowMeta> records, std::uint32_t rare_threshold,
                          std::uint32_t low_info_threshold);

inline constexpr std::uint32_t kNoCounterpart = std::numeric_limits<std::uint32_t>::max();

// For each record of `new_records` of class Unique, the index of the first
// record of `old_records` of class Unique with the same signature, else
// kNoCounterpart: [k] for new_records[k]. Large sequences are matched in
// parts by signature on the pool; the result is the same either way.
// Example: old a(Unique, index 4), new b, a(Unique) give {kNoCounterpart, 4}.
std::vector<std::uint32_t> unique_counterparts(std::span<const RowMeta> old_records,
                                               std::span<const RowMeta> new_records);

// Signature counts of an old and a new sequence; filled once, then only read.
// Flat tables: the detectors build these on sheets of a million rows.
struct HashStats {
  SignatureMap old_counts;
  SignatureMap new_counts;

  std::uint32_t old_count(u128 signature) const;
  std::uint32_t new_count(u128 signature) const;
};

HashStats row_hash_stats(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records);
HashStats col_hash_stats(std::span<const ColMeta> old_records, std::span<const ColMeta> new_records);

// Once in old and absent from new.
bool is_deleted_unique(const HashStats& stats, u128 signature);
// Absent from old and once in new.
bool is_inserted_unique(const HashStats& stats, u128 signature);
// The largest count on either side; 0 when both sequences are empty.
std::uint32_t max_hash_frequency(const HashStats& stats);

}  // namespace gridlark
