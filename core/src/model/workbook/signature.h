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

#include <cstdint>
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
// Writes the bytes one cell contributes (value part, then formula part with
// `form`, as feed_cell) to `out`, which has room for kMaxCellSignatureBytes,
// and returns their count. Lets hot loops hash many cells with one call.
std::size_t cell_signature_bytes(const Cell& cell, std::uint64_t form, unsigned char* out);

u128 row_signature(const Grid& grid, std::uint32_t row);
u128 col_signature(const Grid& grid, std::uint32_t col);

// The signature of no cells at all (an empty row or column).
u128 empty_signature();

}  // namespace gridlark
