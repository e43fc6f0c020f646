// The position-independent form of a formula: what it computes relative to
// its cell. Every relative row or column of a reference written without a
// sheet prefix becomes its offset from the cell; absolute coordinates, the
// references into a named sheet and all other bytes stay as written (not a
// canonical form: A1+B1 and B1+A1 keep different forms). A formula filled
// down a column has one form in every row, and a row or column inserted
// before its inputs leaves it unchanged, so signatures and cell equality see
// a formula by its form. References into a named sheet keep their text
// because inserting rows or columns here does not rewrite them.
//
// Forms are 64-bit hashes computed once per cell, on the thread that holds
// the pool, and stored beside the cells in the grid (`Grid::formula_form`).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/src/common/string_pool.h"
#include "core/src/workbook/formula_refs.h"

namespace gridlark {

class Grid;

// One formula text with its references found once; gives the form at any cell.
class FormulaShape {
 public:
  // `text` must outlive the shape (pool texts do).
  explicit FormulaShape(std::string_view text);
  std::uint64_t form_at(std::uint32_t row, std::uint32_t col) const;
  std::span<const FormulaRef> refs() const { return refs_; }

 private:
  std::string_view text_;
  std::vector<FormulaRef> refs_;
  bool moves_ = false;  // some coordinate is relative, so the form depends on the cell
  std::uint64_t fixed_form_ = 0;
};

// Stores the form of every formula cell of `grid` (each distinct text is read
// once). Must run on the pool's thread, before signatures are cached.
void compute_formula_forms(Grid& grid, const StringPool& pool);

}  // namespace gridlark
