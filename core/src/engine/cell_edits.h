// Emission of the differing positions of one row pair as `CellEdited`.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/src/diff/diff_error.h"
#include "core/src/engine/cell_compare.h"
#include "core/src/engine/emit.h"

namespace gridlark {

// One `CellEdited` per pair, in order, at (new_row, pair column); both
// snapshots carry that new-side address (the old position is implied by the
// row pair). The formula change is classified with row shift
// new_row - old_row and column shift 0, through `ctx.formula_cache`.
// Returns the first sink error.
[[nodiscard]] std::expected<void, DiffError> emit_cell_edits(EmitContext& ctx, std::uint32_t old_row,
                                                             std::uint32_t new_row,
                                                             std::span<const CellPair> cells);

// One `CellEdited` at `addr` from `old_cell` to `new_cell` (either may be
// null) with the given formula shift. Returns the sink error.
[[nodiscard]] std::expected<void, DiffError> emit_cell_edit(EmitContext& ctx, CellAddress addr,
                                                            const Cell* old_cell, const Cell* new_cell,
                                                            std::int32_t row_shift, std::int32_t col_shift);

}  // namespace gridlark
