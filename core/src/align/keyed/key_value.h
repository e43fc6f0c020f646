// Keys of database mode: the value of one key cell reduced so that values
// equal by the value rule of the workbook model give equal parts, and a
// missing cell, a formula-only cell and a `Blank` value all give `Blank`.
// A key is one part per key column, in key-column order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/src/model/workbook/cell.h"

namespace gridlark {

enum class KeyKind : std::uint8_t { Blank = 0, Number = 1, Text = 2, Bool = 3, Error = 4 };

// `payload` is canonical, so member-wise equality is key equality: 0 for
// `Blank`, the bits of round_to_15_significant for `Number` (all NaNs are
// one key, 0 and -0 are one key), the pool id for `Text` and `Error`, 0 or 1
// for `Bool`.
struct KeyValue {
  KeyKind kind = KeyKind::Blank;
  std::uint64_t payload = 0;

  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

using Key = std::vector<KeyValue>;

// The key part of a cell as `Grid::get_cell` returns it (null for none).
KeyValue key_value_of(const Cell* cell);

// The values a `DuplicateKeyCluster` carries: `Number` of the stored bits,
// `Text`, `Bool` and `Error` unchanged, absent for `Blank`.
// Example: [Number 5, Blank, Text 7] gives [Number 5, absent, Text 7].
std::vector<std::optional<CellValue>> key_values_to_cell_values(std::span<const KeyValue> key);

// Hash of a key, seeded once per thread from the system's random source so
// that crafted inputs cannot aim at collisions. Nothing may depend on its
// value beyond bucketing.
std::uint64_t hash_key(std::span<const KeyValue> key);
// The same under a given seed, for work spread over threads (whose own
// seeds differ).
std::uint64_t hash_key(std::span<const KeyValue> key, std::uint64_t seed);

// The per-thread seed of hash_key, for other keyed tables of database mode.
std::uint64_t keyed_hash_seed();

}  // namespace gridlark
