// Rows paired at one place that are not one row edited. The gap alignment
// pairs a deleted and an inserted row at one place by position, and
// same-place pairing (same_place_pairing.h) pairs them where they match;
// either takes the two for one edited row. A pair is read so only when its
// edits make the report no longer than the removed and the added row
// would (at most two operations, a replaced row counting one), or when the
// rows are alike (same_place_pairing.h: more than half of the fuller row's
// cells agree, formulas by their shape, as a total whose range grew, or,
// of rows in place, they share a cell that kept its value and is rare in
// its column).
// Otherwise a deleted row and a new one that happen to meet at one place
// would come out as an edit of nearly every cell.
#pragma once

#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/column_alignment/joint_alignment.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/engine/emit.h"
#include "core/src/model/common/u128.h"

namespace gridlark {

// Moves the pairs of `alignment.matched` whose rows differ by their
// signatures (`old_signatures`, `new_signatures`, one per row) and that are
// neither cheap nor alike, as above, back into `alignment.deleted` and
// `alignment.inserted` (kept sorted); nothing when most pairs are so. Cells
// compare as the cell diff of `alignment` compares them.
// Example: dissolve_unlike_pairs(ctx, old_view, new_view, rows.old_signatures, rows.new_signatures, a);
void dissolve_unlike_pairs(const EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                           std::span<const u128> old_signatures, std::span<const u128> new_signatures,
                           AlignmentResult& alignment);

// The same for the rows of a joint alignment (rows and columns aligned
// together): cells compare through `joint.cols`, and the rows are alike by
// their cells in paired columns. A moved row with any edit also becomes a
// removed and an added row, its move split around it: the rows moved by
// their cells in some columns, and no edit may land on a move.
void dissolve_unlike_pairs_across_columns(const EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                                          JointAlignment& joint);

}  // namespace gridlark
