/*
 * Reworks a row alignment, or votes on whether to drop it, by comparing row signatures alone and
 * never cells. Each signature read goes through one lookup that prefers the caller's copies over
 * the grid. The rework gathers the old and new rows that must become one-sided, drops the matched
 * pairs touching them, then merges those rows into the deleted and inserted lists. The vote only
 * reads the alignment and tallies its matched pairs in parallel.
 */
#include "core/src/align/alignment/alignment_refinement.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "core/src/diff/config_modes.h"
#include "core/src/model/common/saturating.h"

namespace gridlark {
namespace {

u128 signature_of(const Grid& grid, std::uint32_t row, std::span<const u128> copies = {}) {
  // An empty span, the default, sends every row to the grid; a shorter one covers only its leading
  // rows.
  if (row < copies.size()) return copies[row];
  return grid.row_sig(row);
}

std::vector<u128> all_signatures(const Grid& grid, std::span<const u128> copies) {
  std::vector<u128> sigs(grid.nrows());
  for (std::uint32_t row = 0; row < grid.nrows(); ++row) sigs[row] = signature_of(grid, row, copies);
  return sigs;
}

void sort_unique(std::vector<std::uint32_t>& values) {
  // `std::unique` drops only neighbouring equals, so the sort must come first: {5, 6, 2, 3, 2}
  // becomes {2, 3, 5, 6}.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

bool same_signature_multiset(const Grid& old_grid, const Grid& new_grid, std::span<const u128> old_signatures,
                             std::span<const u128> new_signatures) {
  if (old_grid.nrows() != new_grid.nrows()) return false;
  std::vector<u128> old_sigs = all_signatures(old_grid, old_signatures);
  std::vector<u128> new_sigs = all_signatures(new_grid, new_signatures);
  // Comparing sorted full lists keeps multiplicity: AAB and ABB have the same distinct rows but
  // differ at the middle element.
  std::sort(old_sigs.begin(), old_sigs.end());
  std::sort(new_sigs.begin(), new_sigs.end());
  return old_sigs == new_sigs;
}

void refine_alignment(const Grid& old_grid, const Grid& new_grid, AlignmentResult& alignment,
                      std::span<const u128> old_signatures, std::span<const u128> new_signatures) {
  std::vector<std::uint32_t> old_removed, new_removed;
  for (const BlockMove& move : alignment.moves) {
    // The saturated end cannot wrap to a small value, which would skip the block. A move {2, 5, 2}
    // gives old rows 2 and 3 here, new rows 5 and 6 below.
    for (std::uint32_t row = move.src_start; row < saturating_add(move.src_start, move.len); ++row) {
      old_removed.push_back(row);
    }
    for (std::uint32_t row = move.dst_start; row < saturating_add(move.dst_start, move.len); ++row) {
      new_removed.push_back(row);
    }
  }
  // With equal multisets, both rows of a differing pair have an equal somewhere on the other side,
  // so the pair reflects reordering.
  if (same_signature_multiset(old_grid, new_grid, old_signatures, new_signatures)) {
    for (const auto& [old_row, new_row] : alignment.matched) {
      if (signature_of(old_grid, old_row, old_signatures) != signature_of(new_grid, new_row, new_signatures)) {
        old_removed.push_back(old_row);
        new_removed.push_back(new_row);
      }
    }
  }
  // Cleared before the early return, so `moves` ends empty on either path.
  alignment.moves.clear();
  if (old_removed.empty() && new_removed.empty()) return;

  const std::unordered_set<std::uint32_t> old_set(old_removed.begin(), old_removed.end());
  const std::unordered_set<std::uint32_t> new_set(new_removed.begin(), new_removed.end());
  std::erase_if(alignment.matched, [&](const IndexPair& pair) {
    return old_set.contains(pair.first) || new_set.contains(pair.second);
  });
  alignment.deleted.insert(alignment.deleted.end(), old_removed.begin(), old_removed.end());
  alignment.inserted.insert(alignment.inserted.end(), new_removed.begin(), new_removed.end());
  // Appending breaks the ascending order, and a row can be gathered twice, from a move and from a
  // differing pair.
  sort_unique(alignment.deleted);
  sort_unique(alignment.inserted);
}

bool alignment_untrustworthy(const Grid& old_grid, const Grid& new_grid, const AlignmentResult& alignment,
                             const DiffConfig& config, std::span<const u128> old_signatures,
                             std::span<const u128> new_signatures, std::span<const IndexPair> paired_in_place) {
  if (alignment.inserted.empty() && alignment.deleted.empty()) return false;
  if (moves_off(config)) return false;
  // Counted on the pool: a tall sheet's pairs are a million.
  struct Counts {
    std::size_t changed = 0, equal = 0;
  };
  constexpr std::size_t kPairsPerTask = std::size_t{1} << 16;
  const std::span<const IndexPair> matched = alignment.matched;
  const Counts counts = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, matched.size(), kPairsPerTask), Counts{},
      [&](const tbb::blocked_range<std::size_t>& range, Counts c) {
        // Adds to the `c` handed in, because TBB may pass a body the partial count of an earlier
        // range.
        for (std::size_t k = range.begin(); k != range.end(); ++k) {
          const IndexPair& pair = matched[k];
          // Equal pairs count even if listed in `paired_in_place`; that list is searched only for
          // differing ones.
          if (signature_of(old_grid, pair.first, old_signatures) ==
              signature_of(new_grid, pair.second, new_signatures)) {
            ++c.equal;
          } else if (!std::binary_search(paired_in_place.begin(), paired_in_place.end(), pair)) {
            ++c.changed;
          }
        }
        return c;
      },
      [](Counts a, Counts b) { return Counts{a.changed + b.changed, a.equal + b.equal}; });
  // A tie keeps the alignment, as does having no counted pairs.
  return counts.changed > counts.equal;
}

}  // namespace gridlark
