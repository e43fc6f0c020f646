#include "core/src/align/keyed/key_index.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

// Rows per task of the parallel passes: large enough that small sheets run
// on the calling thread alone.
constexpr std::size_t kGrain = 16384;
// How many rows ahead the sequential passes fetch their hash slot: a
// million-key table is far larger than the caches, so waiting for each
// slot in turn would dominate.
constexpr std::size_t kPrefetchAhead = 16;

template <class F>
void for_each_chunk(std::size_t n, F&& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kGrain),
                    [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
}

}  // namespace

std::span<const KeyValue> KeyIndex::key(std::uint32_t key_id) const {
  GL_CHECK(key_id < key_count(), "key id out of range");
  return parts_of(key_id);
}

std::span<const KeyValue> KeyIndex::parts_of(std::size_t place) const {
  return std::span<const KeyValue>(parts_).subspan(place * width_, width_);
}

std::span<const std::uint32_t> KeyIndex::rows_of_key(std::uint32_t key_id) const {
  GL_CHECK(key_id < key_count(), "key id out of range");
  return std::span<const std::uint32_t>(rows_).subspan(
      rows_begin_[key_id], rows_begin_[key_id + 1] - rows_begin_[key_id]);
}

std::optional<std::uint32_t> KeyIndex::find(std::span<const KeyValue> key) const {
  if (key.size() != width_ || slots_.empty()) return std::nullopt;
  const std::uint32_t id = slots_[probe(key, hash_key(key, seed_))].id;
  if (id == kEmptySlot) return std::nullopt;
  return id;
}

std::vector<std::uint32_t> KeyIndex::ids_of_keys_of(const KeyIndex& other) const {
  std::vector<std::uint32_t> ids(other.key_count(), kNoKey);
  if (other.width_ != width_ || slots_.empty()) return ids;
  // The other index's hashes serve here only under the same seed.
  const bool same_seed = other.seed_ == seed_;
  for_each_chunk(ids.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const auto id = static_cast<std::uint32_t>(k);
      if (same_seed && k + kPrefetchAhead < end) prefetch(other.key_hash_[k + kPrefetchAhead]);
      const std::span<const KeyValue> key = other.key(id);
      ids[k] = slots_[probe(key, same_seed ? other.key_hash_[k] : hash_key(key, seed_))].id;
    }
  });
  return ids;
}

std::size_t KeyIndex::probe(std::span<const KeyValue> key, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& entry = slots_[slot];
    if (entry.id == kEmptySlot) return slot;
    if (entry.tag == tag && std::ranges::equal(parts_of(entry.id), key)) return slot;
  }
}

void KeyIndex::prefetch(std::uint64_t hash) const {
  __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

KeyIndex build_key_index(const Grid& grid, std::span<const std::uint32_t> rows,
                         std::span<const std::uint32_t> key_columns, std::uint64_t seed) {
  GL_CHECK(rows.size() < std::numeric_limits<std::uint32_t>::max(), "key index over too many rows");
  KeyIndex index;
  const auto nrows = static_cast<std::uint32_t>(rows.size());
  const std::size_t width = key_columns.size();
  index.width_ = width;
  index.seed_ = seed;

  // Every row's key and hash at once, in parallel: they depend on the row
  // alone.
  std::vector<KeyValue> row_parts(static_cast<std::size_t>(nrows) * width);
  std::vector<std::uint64_t> row_hash(nrows);
  for_each_chunk(nrows, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      KeyValue* parts = row_parts.data() + i * width;
      for (std::size_t c = 0; c < width; ++c)
        parts[c] = key_value_of(grid.get_cell(rows[i], key_columns[c]));
      row_hash[i] = hash_key(std::span<const KeyValue>(parts, width), seed);
    }
  });

  // Ids in row order, so each key's id is given at its first row. A new
  // key's parts and hash move down to its id's place, which no row still to
  // come reads (ids never exceed rows), so the per-row arrays become the
  // per-key ones without a second copy. At most half full, so probe runs
  // stay short.
  index.slots_.resize(
      std::bit_ceil(std::max<std::size_t>(16, 2 * static_cast<std::size_t>(nrows))));
  index.key_id_of_row_.resize(nrows);
  index.parts_ = std::move(row_parts);
  index.key_hash_ = std::move(row_hash);
  std::vector<std::uint32_t> bounds;  // per key: its row count, later its place in rows_
  bounds.reserve(static_cast<std::size_t>(nrows) + 1);
  std::uint32_t keys = 0;
  for (std::uint32_t row = 0; row < nrows; ++row) {
    if (row + kPrefetchAhead < nrows) index.prefetch(index.key_hash_[row + kPrefetchAhead]);
    const std::span<const KeyValue> key = index.parts_of(row);
    const std::uint64_t hash = index.key_hash_[row];
    const std::size_t slot = index.probe(key, hash);
    std::uint32_t id = index.slots_[slot].id;
    if (id == KeyIndex::kEmptySlot) {
      id = keys++;
      index.slots_[slot] = {KeyIndex::tag_of(hash), id};
      if (id != row) {
        std::ranges::copy(key, index.parts_.begin() + static_cast<std::ptrdiff_t>(id * width));
        index.key_hash_[id] = hash;
      }
      bounds.push_back(0);
    }
    index.key_id_of_row_[row] = id;
    ++bounds[id];
  }
  index.parts_.resize(static_cast<std::size_t>(keys) * width);
  index.key_hash_.resize(keys);

  // Rows of each key in one array: each key's end, then the rows placed from
  // the last one back, so each list ascends and each bound ends at its
  // key's first entry.
  std::partial_sum(bounds.begin(), bounds.end(), bounds.begin());
  index.rows_.resize(nrows);
  for (std::uint32_t row = nrows; row-- > 0;)
    index.rows_[--bounds[index.key_id_of_row_[row]]] = row;
  bounds.push_back(nrows);
  index.rows_begin_ = std::move(bounds);
  return index;
}

}  // namespace gridlark
