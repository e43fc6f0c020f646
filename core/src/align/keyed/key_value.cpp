/*
 * Reduces a cell to a canonical pair of kind and payload, turns such pairs back into cell values,
 * and hashes a whole key. Numbers are rounded before their bits are taken, so converting back
 * gives the rounded number and not the cell's own. The hash reads the same two fields that
 * equality compares, so equal keys hash alike under one seed.
 */
#include "core/src/align/keyed/key_value.h"

#include <xxhash.h>

#include <bit>
#include <random>

namespace gridlark {

KeyValue key_value_of(const Cell* cell) {
  if (cell == nullptr) return {};
  const std::optional<CellValue> value = cell->value();
  if (!value) return {};
  switch (value->kind) {
    case ValueKind::Blank:
      return {};
    case ValueKind::Number:
      // Rounding comes first because nearby doubles differ in their bits: 1.0 and
      // 1.0000000000000002 both end up with the bits of 1.0.
      return {KeyKind::Number,
              std::bit_cast<std::uint64_t>(round_to_15_significant(value->number))};
    case ValueKind::Text:
      return {KeyKind::Text, value->id};
    case ValueKind::Bool:
      return {KeyKind::Bool, value->boolean ? 1u : 0u};
    case ValueKind::Error:
      return {KeyKind::Error, value->id};
  }
  return {};
}

std::vector<std::optional<CellValue>> key_values_to_cell_values(std::span<const KeyValue> key) {
  std::vector<std::optional<CellValue>> out;
  out.reserve(key.size());
  for (const KeyValue& part : key) {
    // Narrowed for every kind, but used for `Text` and `Error` alone; the other kinds read the
    // full payload.
    const auto id = static_cast<StringId>(part.payload);
    switch (part.kind) {
      case KeyKind::Blank:
        out.emplace_back(std::nullopt);
        break;
      case KeyKind::Number:
        out.emplace_back(CellValue::of_number(std::bit_cast<double>(part.payload)));
        break;
      case KeyKind::Text:
        out.emplace_back(CellValue::of_text(id));
        break;
      case KeyKind::Bool:
        out.emplace_back(CellValue::of_bool(part.payload != 0));
        break;
      case KeyKind::Error:
        out.emplace_back(CellValue::of_error(id));
        break;
    }
  }
  return out;
}

std::uint64_t keyed_hash_seed() {
  thread_local const std::uint64_t seed = [] {
    std::random_device source;
    // Each draw gives an unsigned int, so one fills the high half and the other the low half.
    return (static_cast<std::uint64_t>(source()) << 32) ^ source();
  }();
  return seed;
}

std::uint64_t hash_key(std::span<const KeyValue> key) { return hash_key(key, keyed_hash_seed()); }

std::uint64_t hash_key(std::span<const KeyValue> key, std::uint64_t seed) {
  // Each part is hashed from its two fields, never from the struct's bytes,
  // whose padding is unspecified.
  std::uint64_t h = seed;
  for (const KeyValue& part : key) {
    const std::uint64_t words[2] = {part.payload, static_cast<std::uint64_t>(part.kind)};
    // Each result seeds the next part, which makes the hash depend on column order: [A, B] and [B,
    // A] take different paths.
    h = XXH3_64bits_withSeed(words, sizeof(words), h);
  }
  // The closing step mixes in the number of parts, and gives even an empty key a hashed value.
  return XXH3_64bits_withSeed(&h, sizeof(h), key.size());
}

}  // namespace gridlark
