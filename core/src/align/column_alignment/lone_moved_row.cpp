/*
 * Tries the one leftover old row and the one leftover new row as a moved pair on a copy of the
 * alignment, and judges that copy by the cells the two rows share in paired columns. The caller's
 * alignment is replaced only after every test passes, so a false return leaves it as it was.
 */
#include "core/src/align/column_alignment/lone_moved_row.h"

#include <algorithm>
#include <vector>

#include "core/src/align/alignment/axis_maps.h"
#include "core/src/align/alignment/same_place_pairing.h"
#include "core/src/align/column_alignment/internal/followed_columns.h"
#include "core/src/align/grid_view/cells_kept.h"
#include "core/src/align/grid_view/column_merge.h"

namespace gridlark {

bool pair_lone_moved_row(AlignmentResult& rows, const GridView& old_view, const GridView& new_view,
                         std::span<const IndexPair> cols, const StringPool& pool) {
  if (rows.deleted.size() != 1 || rows.inserted.size() != 1) return false;
  const IndexPair pair{rows.deleted.front(), rows.inserted.front()};
  // A matched row before the pair on one side and after it on the other proves a change of order:
  // with pair (5,2), the match (3,4) has 3 < 5 but 4 > 2.
  const bool crosses = std::any_of(rows.matched.begin(), rows.matched.end(), [&](const IndexPair& q) {
    return (q.first < pair.first) != (q.second < pair.second);
  });
  if (!crosses) return false;
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const PairedColumnCells paired(cols, old_grid.ncols(), new_grid.ncols());
  std::vector<ViewCell> old_cells, new_cells;
  paired.old_row(old_view.row_cells[pair.first], old_cells);
  paired.new_row(new_view.row_cells[pair.second], new_cells);
  AlignmentResult with = rows;
  // Inserting at the lower bound keeps the matches ascending, which the search itself relies on.
  with.matched.insert(std::lower_bound(with.matched.begin(), with.matched.end(), pair), pair);
  with.deleted.clear();
  with.inserted.clear();
  with.moves.insert(std::lower_bound(with.moves.begin(), with.moves.end(), BlockMove{pair.first, pair.second, 1}),
                    BlockMove{pair.first, pair.second, 1});
  // The row's formulas read its own cells at its new place.
  const CellEquality equality = equality_through(old_grid, axis_map_of(with, old_grid.nrows()), cols, pool);
  std::size_t kept = 0, differ = 0;
  // Both lists are at new columns, in column order.
  merge_by_column(
      old_cells, new_cells, [&](ViewCell) { ++differ; }, [&](ViewCell) { ++differ; },
      [&](ViewCell a, ViewCell b) { (equality.differ(a.cell, b.cell) ? differ : kept) += 1; });
  // One edit among three cells gives kept 2 of 3 and passes; a cell present on one side only also
  // uses up the single allowed difference.
  if (differ > 1 || !CellsKept{kept, std::max(old_cells.size(), new_cells.size())}.most())
    return false;
  rows = std::move(with);
  return true;
}

}  // namespace gridlark
