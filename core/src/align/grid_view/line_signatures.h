// The row and the column signatures of a dense grid from one pass over its
// slots: each cell's signature bytes are written once, hashed into its
// row's signature at once and kept, a band of rows at a time, until every
// column's stream has taken them in row order. Equal to row_signature and
// col_signature of every line. The same pass counts every line's cells, so
// that a grid view need not read the slots again.
//
// Example:
//   LineSignatures sigs = dense_line_signatures(grid);  // grid.is_dense()
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

inline constexpr std::uint32_t kNoCellInLine = 0xffffffffu;

struct LineSignatures {
  std::vector<u128> rows;  // one per row, in row order
  std::vector<u128> cols;  // one per column, in column order
  // The non-empty cells of each row and of each column, and each column's
  // first row holding one (kNoCellInLine for none); empty where only the
  // signatures are known.
  std::vector<std::uint32_t> row_counts;
  std::vector<std::uint32_t> col_counts;
  std::vector<std::uint32_t> col_firsts;
  // Whether some cell holds a formula; known where the counts are.
  bool holds_formulas = false;
};

// Bands of rows are hashed on the pool, then their columns; at most about
// a quarter of a million cells' bytes are held at once.
LineSignatures dense_line_signatures(const Grid& grid);

}  // namespace gridlark
