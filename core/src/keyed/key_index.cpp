/*
 * Groups rows by key through a hash table with open addressing and linear probing. build_key_index
 * stores each row's key parts, probes for them and reuses the id found or gives out the next one;
 * a second pass lays the rows out by key. find uses the same hash and probe, so lookups agree with
 * the build.
 */
#include "core/src/keyed/key_index.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/src/common/check.h"

namespace gridlark {

std::span<const KeyValue> KeyIndex::key_of_row(std::uint32_t row) const {
  GL_CHECK(row < row_count(), "key index row out of range");
  return std::span<const KeyValue>(parts_).subspan(static_cast<std::size_t>(row) * width_, width_);
}

std::span<const std::uint32_t> KeyIndex::rows_of_key(std::uint32_t key_id) const {
  GL_CHECK(key_id < key_count(), "key id out of range");
  return std::span<const std::uint32_t>(rows_).subspan(
      rows_begin_[key_id], rows_begin_[key_id + 1] - rows_begin_[key_id]);
}

std::optional<std::uint32_t> KeyIndex::find(std::span<const KeyValue> key) const {
  // An index that was never built has no slots, and probe needs at least one.
  if (key.size() != width_ || slots_.empty()) return std::nullopt;
  const std::uint32_t id = slots_[probe(key, hash_key(key))].id;
  if (id == kEmptySlot) return std::nullopt;
  return id;
}

std::size_t KeyIndex::probe(std::span<const KeyValue> key, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // The slot count is a power of two, so the mask wraps the walk. It ends because at least half
  // the slots are empty: 100 rows get 256 slots.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& entry = slots_[slot];
    if (entry.id == kEmptySlot) return slot;
    // Equal hashes do not prove equal keys, so the parts are compared as well.
    if (entry.hash == hash && std::ranges::equal(key_of_row(first_row_of_key_[entry.id]), key))
      return slot;
  }
}

KeyIndex build_key_index(const Grid& grid, std::span<const std::uint32_t> rows,
                         std::span<const std::uint32_t> key_columns) {
  // Row numbers and key ids are 32-bit; this bound also keeps every id below kEmptySlot.
  GL_CHECK(rows.size() <= std::numeric_limits<std::uint32_t>::max(), "key index over too many rows");
  KeyIndex index;
  const auto nrows = static_cast<std::uint32_t>(rows.size());
  index.width_ = key_columns.size();
  index.parts_.reserve(static_cast<std::size_t>(nrows) * index.width_);
  index.key_id_of_row_.resize(nrows);
  // At most half full, so probe runs stay short.
  index.slots_.resize(
      std::bit_ceil(std::max<std::size_t>(16, 2 * static_cast<std::size_t>(nrows))));
  std::vector<std::uint32_t> count_of_key;

  for (std::uint32_t row = 0; row < nrows; ++row) {
    for (const std::uint32_t col : key_columns)
      index.parts_.push_back(key_value_of(grid.get_cell(rows[row], col)));
    // Needs the parts just appended, and key_id_of_row_ already sized, since key_of_row checks
    // against its size.
    const std::span<const KeyValue> key = index.key_of_row(row);
    const std::uint64_t hash = hash_key(key);
    const std::size_t slot = index.probe(key, hash);
    std::uint32_t id = index.slots_[slot].id;
    if (id == KeyIndex::kEmptySlot) {
      // Taken before first_row_of_key_ grows, because key_count is the size of that array.
      id = index.key_count();
      index.slots_[slot] = {hash, id};
      index.first_row_of_key_.push_back(row);
      count_of_key.push_back(0);
    }
    index.key_id_of_row_[row] = id;
    ++count_of_key[id];
  }

  // Rows of each key in one array, filled in row order so each list ascends.
  index.rows_begin_.resize(static_cast<std::size_t>(index.key_count()) + 1);
  // Running sum of the counts: 2 and 1 give offsets 0, 2 and the end entry 3.
  std::uint32_t offset = 0;
  for (std::uint32_t id = 0; id < index.key_count(); ++id) {
    index.rows_begin_[id] = offset;
    offset += count_of_key[id];
  }
  index.rows_begin_[index.key_count()] = offset;
  index.rows_.resize(nrows);
  // Write cursors, copied so that rows_begin_ keeps the starts. Key ids 0, 1, 0 fill rows_ with 0,
  // 2, 1.
  std::vector<std::uint32_t> fill(index.rows_begin_.begin(), index.rows_begin_.end() - 1);
  for (std::uint32_t row = 0; row < nrows; ++row)
    index.rows_[fill[index.key_id_of_row_[row]]++] = row;
  return index;
}

}  // namespace gridlark
