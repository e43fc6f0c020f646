/*
 * Finds places where two record sequences surely line up, either by single unique records or by
 * windows of k records. The window search tallies the hashes of each side separately, then keeps
 * those counted once on both. Anchors carry the records' own `index` values instead of positions
 * in the spans, so slices of a longer sequence give usable anchors.
 */
#include "core/src/align/alignment/anchor_discovery.h"

#include <algorithm>

#include "core/src/align/grid_view/signature_frequency.h"
#include "core/src/model/common/signature_map.h"

namespace gridlark {
namespace {

struct WindowStats {
  SignatureMap counts;
  SignatureMap first_index;
};

WindowStats count_windows(std::span<const RowMeta> records, std::uint32_t k) {
  WindowStats stats;
  // A run of informative records ending at p tells whether the window
  // ending there is usable without rescanning it.
  std::size_t informative_run = 0;
  for (std::size_t end = 0; end < records.size(); ++end) {
    // One uninformative record resets the run, which rules out every window containing it.
    informative_run = is_informative(records[end]) ? informative_run + 1 : 0;
    if (informative_run < k) continue;
    // With k = 3 and end = 4 the window starts at 2. This needs k of at least 1, which the caller
    // checks.
    const std::size_t start = end + 1 - k;
    const u128 hash = kgram_window_hash(records.subspan(start, k));
    ++stats.counts[hash];  // at most one per record, so it cannot wrap
    stats.first_index.try_emplace(hash, records[start].index);
  }
  return stats;
}

}  // namespace

u128 kgram_window_hash(std::span<const RowMeta> window) {
  constexpr u128 kMultiplier = 0x1000000001b3ULL;
  constexpr std::uint64_t kMix = 0x517cc1b727220a95ULL;
  u128 state = 0x9e3779b185ebca87ULL;
  for (std::size_t r = 0; r < window.size(); ++r) {
    // Mixing in the position r makes equal signatures contribute differently at each place.
    const u128 mixed = window[r].signature ^ static_cast<u128>((2 * static_cast<std::uint64_t>(r)) ^ kMix);
    state = state * kMultiplier + mixed;
    state ^= state >> 33;
    // Rotates the 128-bit state left by 7, so no bits are lost.
    state = (state << 7) | (state >> 121);
  }
  return state;
}

std::vector<Anchor> find_unique_anchors(std::span<const RowMeta> old_records,
                                        std::span<const RowMeta> new_records) {
  const std::vector<std::uint32_t> old_index = unique_counterparts(old_records, new_records);
  std::vector<Anchor> anchors;
  anchors.reserve(new_records.size() - static_cast<std::size_t>(std::ranges::count(old_index, kNoCounterpart)));
  for (std::size_t k = 0; k < new_records.size(); ++k) {
    // Walking the new records in order lets `chain_anchors` skip its sort.
    if (old_index[k] != kNoCounterpart) anchors.push_back({old_index[k], new_records[k].index});
  }
  return anchors;
}

std::vector<Anchor> find_kgram_anchors(std::span<const RowMeta> old_records,
                                       std::span<const RowMeta> new_records, std::uint32_t k) {
  std::vector<Anchor> anchors;
  if (k == 0 || k > old_records.size() || k > new_records.size()) return anchors;
  const WindowStats old_stats = count_windows(old_records, k);
  const WindowStats new_stats = count_windows(new_records, k);
  new_stats.first_index.for_each([&](u128 hash, std::uint32_t new_first) {
    // Both maps receive each hash together, so this lookup cannot miss; the old side's lookup can,
    // hence its null check.
    if (*new_stats.counts.find(hash) != 1) return;
    const std::uint32_t* old_count = old_stats.counts.find(hash);
    if (old_count == nullptr || *old_count != 1) return;
    anchors.push_back({*old_stats.first_index.find(hash), new_first});
  });
  return anchors;
}

}  // namespace gridlark
