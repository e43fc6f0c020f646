// Equality of two cells at one position, as every cell comparison of the
// engine sees it: a missing cell equals a cell with neither value nor
// formula; otherwise values must be equal (numbers to 15 significant digits)
// and formulas must be the same text id.
#pragma once

#include "core/src/workbook/cell.h"

namespace gridlark {

// Either pointer may be null (no cell there), as `Grid::get_cell` returns.
inline bool cells_equal(const Cell* old_cell, const Cell* new_cell) {
  if (old_cell == nullptr || new_cell == nullptr) {
    const Cell* present = old_cell != nullptr ? old_cell : new_cell;
    return present == nullptr || present->is_empty();
  }
  return *old_cell == *new_cell;
}

// The cell difference rule: the negation of cells_equal.
inline bool cells_differ(const Cell* old_cell, const Cell* new_cell) { return !cells_equal(old_cell, new_cell); }

}  // namespace gridlark
