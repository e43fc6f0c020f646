// The cell equality of one sheet pair under the structural change its
// alignment found: formulas re-addressed through the row and column maps and
// the workbook's sheet renames.
#pragma once

#include <optional>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/engine/emit.h"
#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/formula/formula/readdressed_equality.h"

namespace gridlark {

// References to the sheet by its own (old) name follow the maps too,
// references into other sheets follow `ctx.sheet_axes`, and sheet names
// follow `ctx.renames`; references into cells shifted inside a band follow
// `band`. `ctx.pool` must outlive the result.
CellEquality aligned_equality(const EmitContext& ctx, AxisMap rows, AxisMap cols,
                              std::optional<ShiftedBand> band = std::nullopt);

// The row map of `rows` (axis_map_of) for the equality above, or the
// identity where either view holds no formula: an equality reads its maps
// only to compare two formulas, and on a tall sheet the map is a slot per
// row.
AxisMap formula_row_map(const GridView& old_view, const GridView& new_view, const AlignmentResult& rows);

}  // namespace gridlark
