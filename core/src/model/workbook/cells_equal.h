// Exact equality of two placed cells: a missing cell equals a cell with
// neither value nor formula; otherwise values must be equal (numbers to 15
// significant digits) and the formulas must have the same text. The
// comparisons across a structural change also accept a formula the
// application re-addressed (formula/readdressed_equality.h).
#pragma once

#include "core/src/model/workbook/cell.h"

namespace gridlark {

// Either cell may be null (no cell there), as `Grid::placed_cell` gives.
inline bool cells_equal(PlacedCell old_cell, PlacedCell new_cell) {
  if (old_cell.cell == nullptr || new_cell.cell == nullptr) {
    const Cell* present = old_cell.cell != nullptr ? old_cell.cell : new_cell.cell;
    return present == nullptr || present->is_empty();
  }
  const Cell& a = *old_cell.cell;
  const Cell& b = *new_cell.cell;
  if (a.formula().has_value() != b.formula().has_value()) return false;
  if (a.formula() != b.formula()) return false;
  const auto old_value = a.value();
  const auto new_value = b.value();
  if (old_value.has_value() != new_value.has_value()) return false;
  return !old_value || cell_values_equal(*old_value, *new_value);
}

// Equal values, and a formula on both sides or on neither, whatever its
// text: a formula's own text follows the row it stands on, so the rows of a
// moved or reordered table are told by what their formulas give.
inline bool values_equal(const Cell& a, const Cell& b) {
  const auto old_value = a.value();
  const auto new_value = b.value();
  return old_value.has_value() == new_value.has_value() &&
         (!old_value || cell_values_equal(*old_value, *new_value)) &&
         a.formula().has_value() == b.formula().has_value();
}

// The cell difference rule: the negation of cells_equal.
inline bool cells_differ(PlacedCell old_cell, PlacedCell new_cell) { return !cells_equal(old_cell, new_cell); }

}  // namespace gridlark
