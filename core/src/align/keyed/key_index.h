// The key index of some rows of a grid: the key of every row and, for every
// distinct key, the rows that have it. Keys are numbered densely in order of
// first appearance, so walking the ids walks the keys by their first row.
//
// Storage is flat (one array of parts per key, one id per row, the rows of
// each key in one array) because a million-row sheet would otherwise pay a
// heap allocation per row and per key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/src/align/keyed/key_value.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

class KeyIndex {
 public:
  // Marks a key that another index does not have (see ids_of_keys_of).
  static constexpr std::uint32_t kNoKey = 0xffffffffu;

  std::uint32_t row_count() const { return static_cast<std::uint32_t>(key_id_of_row_.size()); }
  std::uint32_t key_count() const { return static_cast<std::uint32_t>(key_hash_.size()); }

  // The parts of key `key_id`, one per key column; valid for the index's life.
  std::span<const KeyValue> key(std::uint32_t key_id) const;
  std::uint32_t key_id_of_row(std::uint32_t row) const { return key_id_of_row_[row]; }
  // The rows with key `key_id`, ascending; never empty.
  std::span<const std::uint32_t> rows_of_key(std::uint32_t key_id) const;
  // The id of `key`, or none when no row has it.
  std::optional<std::uint32_t> find(std::span<const KeyValue> key) const;
  // Ask the memory ahead for what rows_of_key(key_id) reads, for callers
  // that walk keys in an order the caches cannot follow: first the key's
  // bounds, then (some keys later, once they have come) its rows.
  void prefetch_bounds(std::uint32_t key_id) const { __builtin_prefetch(&rows_begin_[key_id]); }
  void prefetch_rows(std::uint32_t key_id) const {
    __builtin_prefetch(&rows_[rows_begin_[key_id]]);
  }
  // For each key id of `other`, the id of the same key here, or kNoKey.
  std::vector<std::uint32_t> ids_of_keys_of(const KeyIndex& other) const;

 private:
  friend KeyIndex build_key_index(const Grid& grid, std::span<const std::uint32_t> rows,
                                  std::span<const std::uint32_t> key_columns, std::uint64_t seed);
  static constexpr std::uint32_t kEmptySlot = kNoKey;
  // Part of the hash sits beside the id so that a probe reads the key's
  // parts only on a likely match; 8 bytes keep a million-key table small.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t id = kEmptySlot;
  };
  static std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

  // The parts at `place` of parts_ (a key id, or a row while building).
  std::span<const KeyValue> parts_of(std::size_t place) const;
  // The slot holding `key`, or the empty slot where it would go.
  std::size_t probe(std::span<const KeyValue> key, std::uint64_t hash) const;
  void prefetch(std::uint64_t hash) const;

  std::size_t width_ = 0;
  std::uint64_t seed_ = 0;
  std::vector<KeyValue> parts_;               // key k: [k * width_, (k + 1) * width_)
  std::vector<std::uint64_t> key_hash_;       // per key
  std::vector<std::uint32_t> key_id_of_row_;  // per row
  std::vector<std::uint32_t> rows_begin_;     // key id -> offset in rows_, plus an end entry
  std::vector<std::uint32_t> rows_;
  std::vector<Slot> slots_;  // open addressing over key ids
};

// An index over `rows` of `grid`: its row i is grid row rows[i], whose key
// is, for each key column in order, key_value_of the cell at (rows[i],
// column); a position outside the grid gives `Blank`. With no key columns
// every row has the empty key. The keys are hashed under `seed` (the
// calling thread's by default); the work is spread over threads.
KeyIndex build_key_index(const Grid& grid, std::span<const std::uint32_t> rows,
                         std::span<const std::uint32_t> key_columns,
                         std::uint64_t seed = keyed_hash_seed());

}  // namespace gridlark
