// A row cut and inserted elsewhere, one of its cells edited, in a sheet
// whose columns were also inserted or deleted: aligned on the paired
// columns it matches no row, and is left one row removed and another added
// though the user moved one row and edited it.
#pragma once

#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

// Where `rows` (aligned over the column pairs `cols`, old to new, ascending)
// left exactly one old and one new row one-sided and the two cross the
// matched rows (the row changed places), pairs them as one row moved when
// at most one of their cells in paired columns differs (formulas
// re-addressed through the alignment with that pair) and more than half of
// the fuller row's cells there agree: the move and its edit say no more
// than a row removed and one added. True when it paired them.
bool pair_lone_moved_row(AlignmentResult& rows, const GridView& old_view, const GridView& new_view,
                         std::span<const IndexPair> cols, const StringPool& pool);

}  // namespace gridlark
