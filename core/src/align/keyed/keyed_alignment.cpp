#include "core/src/align/keyed/keyed_alignment.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <iterator>
#include <numeric>

#include "core/src/align/keyed/key_index.h"

namespace gridlark {
namespace {

// Left keys per task when placing them.
constexpr std::uint32_t kKeyGrain = 16384;
// How many keys ahead the placing asks for the right side's bounds and rows
// of a key: their ids follow the right rows' order, not the left's.
constexpr std::uint32_t kBoundsAhead = 16;
constexpr std::uint32_t kRowsAhead = 8;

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

template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

KeyedAlignment join(std::vector<KeyedAlignment>& parts) {
  KeyedAlignment out;
  std::size_t matched = 0;
  for (const KeyedAlignment& part : parts) matched += part.matched.size();
  out.matched.reserve(matched);
  for (KeyedAlignment& part : parts) {
    append(out.matched, part.matched);
    append(out.left_only, part.left_only);
    append(out.right_only, part.right_only);
    append(out.clusters, part.clusters);
  }
  return out;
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
  const std::vector<std::uint32_t> right_id_of = right_index.ids_of_keys_of(left_index);
  // Each range of left keys is placed on its own and the parts joined in
  // range order, which gives the lists that placing every key in turn
  // would. Distinct left keys have distinct right ids, so no two tasks mark
  // the same right key.
  std::vector<std::uint8_t> right_seen(right_index.key_count(), 0);
  const std::uint32_t left_keys = left_index.key_count();
  std::vector<KeyedAlignment> parts((left_keys + kKeyGrain - 1) / kKeyGrain);
  tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t p) {
    const auto begin = static_cast<std::uint32_t>(p * kKeyGrain);
    const std::uint32_t end = std::min(left_keys, begin + kKeyGrain);
    parts[p].matched.reserve(end - begin);
    for (std::uint32_t id = begin; id < end; ++id) {
      if (id + kBoundsAhead < end && right_id_of[id + kBoundsAhead] != KeyIndex::kNoKey) {
        right_index.prefetch_bounds(right_id_of[id + kBoundsAhead]);
      }
      if (id + kRowsAhead < end && right_id_of[id + kRowsAhead] != KeyIndex::kNoKey) {
        right_index.prefetch_rows(right_id_of[id + kRowsAhead]);
      }
      std::span<const std::uint32_t> right_of_key;
      if (const std::uint32_t right_id = right_id_of[id]; right_id != KeyIndex::kNoKey) {
        right_seen[right_id] = 1;
        right_of_key = right_index.rows_of_key(right_id);
      }
      place_key(left_index.key(id), left_index.rows_of_key(id), right_of_key, parts[p]);
    }
  });
  KeyedAlignment out = join(parts);
  // Key ids ascend by first appearance, so the right keys not seen on the
  // left come after the left ones in the required order.
  for (std::uint32_t id = 0; id < right_index.key_count(); ++id) {
    if (right_seen[id] == 0) place_key(right_index.key(id), {}, right_index.rows_of_key(id), out);
  }
  return out;
}

KeyedAlignment align_by_keys(const Grid& left, const Grid& right,
                             std::span<const std::uint32_t> key_columns) {
  std::vector<std::uint32_t> left_rows(left.nrows()), right_rows(right.nrows());
  std::iota(left_rows.begin(), left_rows.end(), 0u);
  std::iota(right_rows.begin(), right_rows.end(), 0u);
  return align_by_keys(left, left_rows, right, right_rows, key_columns);
}

}  // namespace gridlark
