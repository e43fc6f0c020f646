/*
 * Pairs the rows of two grids by the values in their key columns. Both sides are indexed in
 * parallel, the keys of the left index are looked up in the right one, and each distinct key then
 * lands in one part of the result: matched, left only, right only or a cluster. The overload
 * without row lists runs the same path over all rows.
 */
#include "core/src/keyed/keyed_alignment.h"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <numeric>

#include "core/src/keyed/key_index.h"

namespace gridlark {
namespace {

// At least one side must hold a row, since the last branch reads right_rows[0] unchecked. Two rows
// on either side are enough for a cluster: a key with two left rows and no right row goes to
// clusters, not twice to left_only.
void place_key(std::span<const KeyValue> key, std::span<const std::uint32_t> left_rows,
               std::span<const std::uint32_t> right_rows, KeyedAlignment& out) {
  if (left_rows.size() >= 2 || right_rows.size() >= 2) {
    out.clusters.push_back(KeyCluster{
        Key(key.begin(), key.end()), std::vector<std::uint32_t>(left_rows.begin(), left_rows.end()),
        std::vector<std::uint32_t>(right_rows.begin(), right_rows.end())});
  } else if (left_rows.size() == 1 && right_rows.size() == 1) {
    out.matched.emplace_back(left_rows[0], right_rows[0]);
  } else if (left_rows.size() == 1) {
    out.left_only.push_back(left_rows[0]);
  } else {
    out.right_only.push_back(right_rows[0]);
  }
}

}  // namespace

KeyedAlignment align_by_keys(const Grid& left, std::span<const std::uint32_t> left_rows,
                             const Grid& right, std::span<const std::uint32_t> right_rows,
                             std::span<const std::uint32_t> key_columns) {
  // One seed for both sides, whichever threads build them.
  const std::uint64_t seed = keyed_hash_seed();
  KeyIndex left_index, right_index;
  tbb::parallel_invoke(
      [&] { left_index = build_key_index(left, left_rows, key_columns, seed); },
      [&] { right_index = build_key_index(right, right_rows, key_columns, seed); });
  // Indexed by left key id; kNoKey stands for a key the right side lacks.
  const std::vector<std::uint32_t> right_id_of = right_index.ids_of_keys_of(left_index);
  KeyedAlignment out;
  out.matched.reserve(std::min(left_index.key_count(), right_index.key_count()));
  // Key ids ascend by first appearance, so walking the left ids and then the
  // right ids not seen on the left gives the required key order.
  std::vector<bool> right_seen(right_index.key_count(), false);
  for (std::uint32_t id = 0; id < left_index.key_count(); ++id) {
    // Stays empty for a key without right rows, so place_key files it as left only or, with
    // several left rows, as a cluster.
    std::span<const std::uint32_t> right_of_key;
    if (const std::uint32_t right_id = right_id_of[id]; right_id != KeyIndex::kNoKey) {
      right_seen[right_id] = true;
      right_of_key = right_index.rows_of_key(right_id);
    }
    place_key(left_index.key(id), left_index.rows_of_key(id), right_of_key, out);
  }
  for (std::uint32_t id = 0; id < right_index.key_count(); ++id) {
    if (!right_seen[id]) place_key(right_index.key(id), {}, right_index.rows_of_key(id), out);
  }
  return out;
}

KeyedAlignment align_by_keys(const Grid& left, const Grid& right,
                             std::span<const std::uint32_t> key_columns) {
  // Row lists 0 to nrows - 1, so the row numbers in the result are those of the grids.
  std::vector<std::uint32_t> left_rows(left.nrows()), right_rows(right.nrows());
  std::iota(left_rows.begin(), left_rows.end(), 0u);
  std::iota(right_rows.begin(), right_rows.end(), 0u);
  return align_by_keys(left, left_rows, right, right_rows, key_columns);
}

}  // namespace gridlark
