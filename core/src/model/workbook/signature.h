// 128-bit content signatures of rows and columns: XXH3-128 (seed 0) over the
// non-empty cells in order. Positions do not enter, and numbers enter in
// their 15-digit rounded form, so values that compare equal hash equally.
//
// Bytes of one cell (little-endian): the value part (Number: 0x00 + the 8
// bytes of the rounded value; Text: 0x01 + id; Bool: 0x02 + 0/1; absent value:
// 0x03; Blank: 0x04; Error: 0x05 + id), then 8 bytes holding 1 or 0 for "has a
// formula", then, when there is one, the 8 bytes of its position-independent
// form (formula_form.h) rather than its text id: a formula filled down a
// column hashes alike in every row.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark {

class Grid;

// A streaming signature over cells; equal to the one-shot XXH3-128 of the
// concatenated bytes.
class SignatureStream {
 public:
  SignatureStream();
  // Appends the whole cell: value part, then formula part; `form` is the
  // form of its formula where it is stored (Grid::formula_form).
  void feed_cell(const Cell& cell, std::uint64_t form);
  u128 digest() const;

 private:
  XXH3_state_t state_;
};

// The most signature bytes one cell contributes (a number value and a formula).
inline constexpr std::size_t kMaxCellSignatureBytes = 25;

// The bytes one cell contributes, held as words: worked out once (the
// rounding is the costly part) and stored wherever they go. Each store is
// one to four plain writes, the later ones over the unused tail of the
// earlier; a pass that copied freshly written bytes with a wide load would
// stall on every cell, the load waiting for the narrow stores it spans.
struct CellSignatureParts {
  std::uint64_t payload = 0;    // the value's bytes after its tag
  std::uint64_t form = 0;       // the formula's form, when there is one
  std::uint8_t tag = 0x03;      // the value part's first byte
  std::uint8_t value_size = 1;  // the value part's bytes, tag included
  bool formula = false;

  // Writes the bytes at `out`, which has room for kMaxCellSignatureBytes,
  // and returns their count.
  std::size_t store(unsigned char* out) const {
    out[0] = tag;
    std::memcpy(out + 1, &payload, 8);
    const std::uint64_t has_formula = formula ? 1 : 0;
    std::memcpy(out + value_size, &has_formula, 8);
    if (!formula) return value_size + 8u;
    std::memcpy(out + value_size + 8, &form, 8);
    return value_size + 16u;
  }
};

// The parts of `cell` with `number_bits(x)` giving the payload of its number
// x: the bits of round_to_15_significant(x), or those bits kept from an
// earlier pass over the same cell.
template <class NumberBits>
inline CellSignatureParts cell_signature_parts_by(const Cell& cell, std::uint64_t form, NumberBits number_bits) {
  CellSignatureParts parts;
  if (const std::optional<CellValue> value = cell.value()) {
    switch (value->kind) {
      case ValueKind::Number: parts = {number_bits(value->number), 0, 0x00, 9}; break;
      case ValueKind::Text: parts = {value->id, 0, 0x01, 5}; break;
      case ValueKind::Bool: parts = {value->boolean ? 1u : 0u, 0, 0x02, 2}; break;
      case ValueKind::Blank: parts = {0, 0, 0x04, 1}; break;
      case ValueKind::Error: parts = {value->id, 0, 0x05, 5}; break;
    }
  }
  if (cell.formula()) {
    parts.formula = true;
    parts.form = form;
  }
  return parts;
}

// The parts of `cell`, with `form` the form of its formula where it is
// stored (Grid::formula_form).
inline CellSignatureParts cell_signature_parts(const Cell& cell, std::uint64_t form) {
  return cell_signature_parts_by(cell, form,
                                 [](double x) { return std::bit_cast<std::uint64_t>(round_to_15_significant(x)); });
}

// Writes the bytes one cell contributes (value part, then formula part with
// `form`, as feed_cell) to `out`, which has room for kMaxCellSignatureBytes,
// and returns their count. Lets hot loops hash many cells with one call.
inline std::size_t cell_signature_bytes(const Cell& cell, std::uint64_t form, unsigned char* out) {
  return cell_signature_parts(cell, form).store(out);
}

u128 row_signature(const Grid& grid, std::uint32_t row);
u128 col_signature(const Grid& grid, std::uint32_t col);

// The signature of no cells at all (an empty row or column).
u128 empty_signature();

}  // namespace gridlark
