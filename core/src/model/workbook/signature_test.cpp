/*
 * Builds small grids and checks the digests of their rows and columns in two ways. Either the
 * expected bytes are written out by hand and hashed in one call, which pins the byte layout, or
 * two grids that must agree are compared with each other. The helpers supply number cells, raw
 * bytes and one-row grids, so a test states just the cells that matter to it.
 */
#include "core/src/model/workbook/signature.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "core/src/model/workbook/grid.h"

namespace gridlark {
namespace {

Cell num(double x) { return Cell(CellValue::of_number(x), std::nullopt); }

// Hashes the whole byte string at once, as the reference a streamed digest has to match. The high
// half goes first into make_u128.
u128 one_shot(const std::string& bytes) {
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return make_u128(h.high64, h.low64);
}

// The bytes of `v` as they lie in memory, little-endian on a little-endian machine. The width
// follows T, so callers spell it out: le<std::uint32_t>(4) gives four bytes, where a wider type
// would shift everything after it.
template <class T>
std::string le(T v) {
  std::string out(sizeof v, '\0');
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// Places the cells side by side from `first_col`; the grid has 16 columns, so they must end by
// column 15.
u128 row_of(std::initializer_list<Cell> cells, std::uint32_t first_col = 0) {
  Grid grid(1, 16);
  std::uint32_t col = first_col;
  for (const Cell& cell : cells) grid.insert_cell(0, col++, cell);
  return row_signature(grid, 0);
}

TEST(Signature, CellBytesAreExact) {
  const std::string no_formula = le<std::uint64_t>(0);
  // A formula enters by its form (here set by hand), not by its text id.
  const std::string formula9 = le<std::uint64_t>(1) + le<std::uint64_t>(0x1234567890ull);
  // The tags are built as one-character strings because a "\x00" literal would convert to an empty
  // string and lose the byte.
  const std::string stream = std::string(1, '\x00') + le(0.3) + no_formula +    // Number
                             std::string(1, '\x01') + le<std::uint32_t>(4) + no_formula +  // Text
                             std::string(1, '\x02') + std::string(1, '\x01') + no_formula +  // Bool
                             std::string(1, '\x03') + formula9 +               // formula only
                             std::string(1, '\x04') + no_formula +             // Blank
                             std::string(1, '\x05') + le<std::uint32_t>(6) + formula9;  // Error
  Grid grid(1, 6);
  std::uint32_t col = 0;
  // The number enters as 0.1 + 0.2, whose bits differ from those of the 0.3 in the expected bytes;
  // they match through the 15-digit rounding.
  for (const Cell& cell : {num(0.1 + 0.2), Cell(CellValue::of_text(4), std::nullopt),
                           Cell(CellValue::of_bool(true), std::nullopt), Cell(std::nullopt, 9u),
                           Cell(CellValue::blank(), std::nullopt), Cell(CellValue::of_error(6), 9u)}) {
    grid.insert_cell(0, col++, cell);
  }
  // Columns 3 and 5 hold the two cells with a formula; their text id 9 must not show up in the
  // digest.
  grid.set_formula_form(0, 3, 0x1234567890ull);
  grid.set_formula_form(0, 5, 0x1234567890ull);
  EXPECT_EQ(row_signature(grid, 0), one_shot(stream));
  // Golden digests pin the hash itself, not only our reading of the bytes.
  EXPECT_EQ(high64(empty_signature()), 0x99aa06d3014798d8ULL);
  EXPECT_EQ(low64(empty_signature()), 0x6001c324468d497fULL);
}

TEST(Signature, EqualValuesHashEqually) {
  EXPECT_EQ(row_of({num(0.30000000000000004)}), row_of({num(0.3)}));
  EXPECT_EQ(row_of({num(-0.0)}), row_of({num(0.0)}));
  EXPECT_EQ(row_of({num(std::nan(""))}), row_of({num(-std::nan(""))}));
  EXPECT_EQ(row_of({num(1), num(2), num(3)}), row_of({num(1), num(2), num(3)}, 3));
  // An absent value (tag 0x03) and a stored blank (tag 0x04) stay apart even under the same
  // formula.
  EXPECT_NE(row_of({Cell(std::nullopt, 2u)}), row_of({Cell(CellValue::blank(), 2u)}));
  EXPECT_NE(row_of({Cell(CellValue::of_text(2), std::nullopt)}),
            row_of({Cell(CellValue::of_error(2), std::nullopt)}));
}

TEST(Signature, EmptyRowsHashTheEmptyInput) {
  Grid sparse(3, 3);
  Grid dense = Grid::dense(3, 3);
  // A stored blank is a cell and adds bytes, unlike a position that was never filled.
  dense.insert_cell(1, 1, Cell(CellValue::blank(), std::nullopt));
  EXPECT_EQ(row_signature(sparse, 0), empty_signature());
  EXPECT_EQ(row_signature(dense, 0), empty_signature());
  EXPECT_NE(row_signature(dense, 1), empty_signature());
}

TEST(Signature, SparseEqualsDenseAndColumnsEqualTransposedRows) {
  // 30 x 30 with 25 cells exercises the entry walk (fewer entries than the
  // line) and the per-index walk; 25 entries in one row pass the insertion
  // sort limit.
  Grid sparse(30, 30), dense = Grid::dense(30, 30), transposed(30, 30);
  auto put = [&](std::uint32_t r, std::uint32_t c, const Cell& cell) {
    sparse.insert_cell(r, c, cell);
    dense.insert_cell(r, c, cell);
    transposed.insert_cell(c, r, cell);
  };
  // Fills columns 29 down to 5, so the entries arrive in descending order and must be put in
  // column order before hashing.
  for (std::uint32_t c = 0; c < 25; ++c) put(4, 29 - c, num(c * 1.5));
  // Column 7 now has cells in rows 4, 0 and 17, inserted in that order, which tests ordering for
  // columns too.
  put(0, 7, Cell(CellValue::of_text(3), 8u));
  put(17, 7, num(2));
  // Had this grid turned dense, the comparisons below would no longer test the sparse walks.
  ASSERT_FALSE(sparse.is_dense());
  for (std::uint32_t i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row_signature(sparse, i), row_signature(dense, i));
    EXPECT_EQ(col_signature(sparse, i), col_signature(dense, i));
    EXPECT_EQ(col_signature(sparse, i), row_signature(transposed, i));
  }
  Grid full(3, 3);
  for (std::uint32_t r = 0; r < 3; ++r)
    for (std::uint32_t c = 0; c < 3; ++c) full.insert_cell(r, c, num(r * 3 + c));
  EXPECT_EQ(row_signature(full, 1), row_of({num(3), num(4), num(5)}));
}

TEST(Signature, CachedAccessorPrefersTheCache) {
  Grid grid(2, 2);
  grid.insert_cell(0, 0, num(1));
  const u128 computed = grid.row_sig(0);
  // Covers row 0 alone, so row 1 has to fall back to computing.
  grid.set_row_signatures({42});
  EXPECT_EQ(grid.row_sig(0), 42u);
  EXPECT_EQ(grid.row_sig(1), row_signature(grid, 1));
  EXPECT_NE(computed, 42u);
}

}  // namespace
}  // namespace gridlark
