// The rule that tells a row moved or edited from another row: of the cells
// of the fuller of two rows, more than half are kept, each equal to the
// cell in its column on the other side. A row whose content mostly differs
// is another row, and a row of two cells that kept one is no more one row
// than two. Each caller brings its own equality of two cells.
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/src/align/grid_view/column_merge.h"

namespace gridlark {

struct CellsKept {
  std::size_t kept = 0;
  std::size_t fuller = 0;  // the cells of the fuller row

  bool most() const { return 2 * kept > fuller; }
  CellsKept& operator+=(const CellsKept& other) {
    kept += other.kept;
    fuller += other.fuller;
    return *this;
  }
};

// The cells of two rows (each in column order, as merge_by_column takes
// them) kept by `same(old_cell, new_cell)`, a pair of ViewCells at one
// column.
template <class OldCells, class NewCells, class Same>
CellsKept cells_kept(const OldCells& old_cells, const NewCells& new_cells, Same same) {
  CellsKept out{0, std::max<std::size_t>(old_cells.size(), new_cells.size())};
  merge_by_column(
      old_cells, new_cells, [](ViewCell) {}, [](ViewCell) {},
      [&](ViewCell a, ViewCell b) { out.kept += same(a, b) ? 1 : 0; });
  return out;
}

}  // namespace gridlark
