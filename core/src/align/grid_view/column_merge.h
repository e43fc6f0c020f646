// Two rows' non-empty cells walked together by column: each list is in
// column order (a view's RowCellsRef, or a vector of ViewCell at one set of
// columns), so one merge pairs the cells that share a column and names the
// ones only one side holds.
#pragma once

#include "core/src/align/grid_view/grid_view.h"

namespace gridlark {

template <class OldCells, class NewCells, class OnOld, class OnNew, class OnBoth>
void merge_by_column(const OldCells& old_cells, const NewCells& new_cells, OnOld on_old_only, OnNew on_new_only,
                     OnBoth on_both) {
  auto a = old_cells.begin(), a_end = old_cells.end();
  auto b = new_cells.begin(), b_end = new_cells.end();
  while (a != a_end || b != b_end) {
    if (b == b_end || (a != a_end && ViewCell(*a).col < ViewCell(*b).col)) {
      on_old_only(ViewCell(*a)), ++a;
    } else if (a == a_end || ViewCell(*b).col < ViewCell(*a).col) {
      on_new_only(ViewCell(*b)), ++b;
    } else {
      on_both(ViewCell(*a), ViewCell(*b)), ++a, ++b;
    }
  }
}

}  // namespace gridlark
