// The key index of one grid: the key of every row and, for every distinct
// key, the rows that have it. Keys are numbered densely in order of first
// appearance, so walking the ids walks the keys by their first row.
//
// Storage is flat (one array of parts, one id per row, the rows of each key
// in one array) because a million-row sheet would otherwise pay a heap
// allocation per row and per key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/src/keyed/key_value.h"
#include "core/src/workbook/grid.h"

namespace gridlark {

class KeyIndex {
 public:
  std::uint32_t row_count() const { return static_cast<std::uint32_t>(key_id_of_row_.size()); }
  std::uint32_t key_count() const { return static_cast<std::uint32_t>(first_row_of_key_.size()); }

  // The key of `row`, one part per key column; valid for the index's life.
  std::span<const KeyValue> key_of_row(std::uint32_t row) const;
  std::uint32_t key_id_of_row(std::uint32_t row) const { return key_id_of_row_[row]; }
  // The rows with key `key_id`, ascending; never empty.
  std::span<const std::uint32_t> rows_of_key(std::uint32_t key_id) const;
  // The id of `key`, or none when no row has it.
  std::optional<std::uint32_t> find(std::span<const KeyValue> key) const;

 private:
  friend KeyIndex build_key_index(const Grid& grid, std::span<const std::uint32_t> rows,
                                  std::span<const std::uint32_t> key_columns);
  static constexpr std::uint32_t kEmptySlot = 0xffffffffu;
  // The hash sits beside the id so that a probe reads the key's parts only
  // on a likely match.
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t id = kEmptySlot;
  };

  // The slot holding `key`, or the empty slot where it would go.
  std::size_t probe(std::span<const KeyValue> key, std::uint64_t hash) const;

  std::size_t width_ = 0;
  std::vector<KeyValue> parts_;               // row r: [r * width_, (r + 1) * width_)
  std::vector<std::uint32_t> key_id_of_row_;  // per row
  std::vector<std::uint32_t> first_row_of_key_;
  std::vector<std::uint32_t> rows_begin_;  // key id -> offset in rows_, plus an end entry
  std::vector<std::uint32_t> rows_;
  std::vector<Slot> slots_;  // open addressing over key ids
};

// An index over `rows` of `grid`: its row i is grid row rows[i], whose key
// is, for each key column in order, key_value_of the cell at (rows[i],
// column); a position outside the grid gives `Blank`. With no key columns
// every row has the empty key.
KeyIndex build_key_index(const Grid& grid, std::span<const std::uint32_t> rows,
                         std::span<const std::uint32_t> key_columns);

}  // namespace gridlark
