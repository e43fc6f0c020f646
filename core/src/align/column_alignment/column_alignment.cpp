/*
 * Works out which columns of two grid views correspond, by two separate routes that both compare
 * column signatures and both give up when a signature repeats more often than the config allows.
 * The strict route accepts a single inserted or deleted column with all others equal and in order.
 * The general route turns columns into row records, hands them to the sequence aligner, pairs
 * leftover columns in place, and then weighs whether the result is convincing. An empty optional
 * means the route offers no column alignment.
 */
#include "core/src/align/column_alignment/column_alignment.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/src/align/alignment/same_place_pairing.h"
#include "core/src/align/alignment/sequence_alignment.h"
#include "core/src/align/column_alignment/internal/followed_columns.h"
#include "core/src/align/grid_view/signature_frequency.h"

namespace gridlark {
namespace {

// The one-column change from `longer` to `shorter` (shorter has one column
// fewer): pairs (longer index, shorter index) and the changed longer index,
// or none when the extra column is not unique on its side.
struct OneColumnChange {
  std::vector<IndexPair> pairs;
  std::uint32_t changed = 0;
};

// Walks the common prefix, takes the first mismatch as the extra column, and requires the rest to
// agree one place off. For ABXC against ABC the walk stops at 2, X is the change, and C pairs as
// (3, 2). `longer` must have exactly one more column than `shorter`.
template <class IsUnique>
std::optional<OneColumnChange> one_column_change(std::span<const ColMeta> longer, std::span<const ColMeta> shorter,
                                                 IsUnique is_unique) {
  OneColumnChange change;
  std::size_t pos = 0;
  while (pos < shorter.size() && longer[pos].signature == shorter[pos].signature) {
    change.pairs.emplace_back(longer[pos].index, shorter[pos].index);
    ++pos;
  }
  // If all of `shorter` matched, `pos` is the last index of `longer`, so this read stays in range.
  // Uniqueness matters because in AAB against AB the walk stops at the second A, though either A
  // could be the extra one.
  if (!is_unique(longer[pos].signature)) return std::nullopt;
  change.changed = longer[pos].index;
  for (std::size_t rest = pos + 1; rest < longer.size(); ++rest) {
    if (longer[rest].signature != shorter[rest - 1].signature) return std::nullopt;
    change.pairs.emplace_back(longer[rest].index, shorter[rest - 1].index);
  }
  return change;
}

// Copies columns into the record type the sequence aligner takes. Classification needs the whole
// side's list, so each record starts as Common and is classified after the loop.
std::vector<RowMeta> classified_copies(std::span<const ColMeta> cols, const DiffConfig& config) {
  std::vector<RowMeta> records;
  records.reserve(cols.size());
  for (const ColMeta& c : cols) {
    records.push_back(RowMeta{c.signature, c.index, c.non_blank_count, c.first_non_blank, FrequencyClass::Common, false});
  }
  classify_frequencies(records, config.rare_threshold, config.low_info_threshold);
  return records;
}

// Weighs equal against changed signatures among the matched pairs, leaving out those in
// `paired_in_place`, which must be sorted for the binary search. Three equal and three changed
// pass; two equal and three changed fail, and so does having no equal pair.
bool mostly_unchanged(const AlignmentResult& result, std::span<const ColMeta> old_cols,
                      std::span<const ColMeta> new_cols, const std::vector<IndexPair>& paired_in_place) {
  std::size_t changed = 0, equal = 0;
  for (const auto& [old_col, new_col] : result.matched) {
    if (old_col >= old_cols.size() || new_col >= new_cols.size()) continue;
    if (std::binary_search(paired_in_place.begin(), paired_in_place.end(), IndexPair{old_col, new_col})) continue;
    ++(old_cols[old_col].signature == new_cols[new_col].signature ? equal : changed);
  }
  return equal > 0 && changed <= equal;
}

}  // namespace

std::optional<AlignmentResult> align_single_column_change(const GridView& old_view, const GridView& new_view,
                                                          const DiffConfig& config) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  if (std::max(old_grid.nrows(), new_grid.nrows()) > config.max_align_rows ||
      std::max(old_grid.ncols(), new_grid.ncols()) > config.max_align_cols || old_grid.nrows() != new_grid.nrows()) {
    return std::nullopt;
  }
  const std::span<const ColMeta> old_cols = old_view.col_meta;
  const std::span<const ColMeta> new_cols = new_view.col_meta;
  // Adding one rather than subtracting keeps the unsigned sizes from wrapping when a side has no
  // columns.
  if (old_cols.size() != new_cols.size() + 1 && new_cols.size() != old_cols.size() + 1) return std::nullopt;
  const HashStats stats = col_hash_stats(old_cols, new_cols);
  if (max_hash_frequency(stats) > config.max_hash_repeat) return std::nullopt;

  AlignmentResult result;
  if (new_cols.size() < old_cols.size()) {
    auto change = one_column_change(old_cols, new_cols, [&](u128 sig) { return is_deleted_unique(stats, sig); });
    if (!change) return std::nullopt;
    result.matched = std::move(change->pairs);
    result.deleted.push_back(change->changed);
  } else {
    auto change = one_column_change(new_cols, old_cols, [&](u128 sig) { return is_inserted_unique(stats, sig); });
    if (!change) return std::nullopt;
    // Here the new side is the longer one, so pairs arrive as (new, old) and are swapped. Old AB
    // against new AXB gives (0, 0) and (2, 1), stored as (0, 0) and (1, 2), with 1 inserted.
    for (const auto& [new_col, old_col] : change->pairs) result.matched.emplace_back(old_col, new_col);
    result.inserted.push_back(change->changed);
  }
  return result;
}

std::optional<AlignmentResult> align_columns(const GridView& old_view, const GridView& new_view,
                                             const DiffConfig& config, const StringPool& pool) {
  const std::span<const ColMeta> old_cols = old_view.col_meta;
  const std::span<const ColMeta> new_cols = new_view.col_meta;
  const HashStats stats = col_hash_stats(old_cols, new_cols);
  if (max_hash_frequency(stats) > config.max_hash_repeat) return std::nullopt;
  // Identical column sequences leave nothing to align; sides of different length never compare
  // equal here.
  if (std::equal(old_cols.begin(), old_cols.end(), new_cols.begin(), new_cols.end(),
                 [](const ColMeta& a, const ColMeta& b) { return a.signature == b.signature; })) {
    return std::nullopt;
  }
  const std::vector<RowMeta> old_records = classified_copies(old_cols, config);
  const std::vector<RowMeta> new_records = classified_copies(new_cols, config);
  AlignmentResult result = align_sequences(old_records, new_records, config);
  std::vector<IndexPair> paired_in_place = pair_columns_in_place(result, old_view, new_view, pool, config);
  // Where no column at one place is like the old one, a formula column
  // that now reads #REF! still holds its old cells re-addressed.
  const std::vector<IndexPair> followed =
      pair_followed_columns_in_place(result, *old_view.grid, *new_view.grid, pool);
  paired_in_place.insert(paired_in_place.end(), followed.begin(), followed.end());
  // Joining two lists can break their order, which the binary search in `mostly_unchanged` relies
  // on.
  std::sort(paired_in_place.begin(), paired_in_place.end());
  // Remaining insertions or deletions must be backed by enough unchanged columns. Without any,
  // only a move makes the result worth returning, and it is accepted without that count.
  if (!result.inserted.empty() || !result.deleted.empty()) {
    if (!mostly_unchanged(result, old_cols, new_cols, paired_in_place)) return std::nullopt;
  } else if (result.moves.empty()) {
    return std::nullopt;
  }
  return result;
}

}  // namespace gridlark
