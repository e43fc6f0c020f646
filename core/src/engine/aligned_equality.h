// The cell equality of one sheet pair under the structural change its
// alignment found: formulas re-addressed through the row and column maps and
// the workbook's sheet renames.
#pragma once

#include <optional>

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

}  // namespace gridlark
