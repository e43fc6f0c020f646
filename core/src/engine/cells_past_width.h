// The cells a row gained or lost in the columns past the narrower sheet's
// width. A row that gains cells to the right of the old used range has not
// had columns inserted: those cells are edits of that row, from or to
// nothing, and the columns stay unreported.
#pragma once

#include <expected>
#include <span>

#include "core/src/alignment/alignment_result.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/workbook/grid.h"

namespace gridlark {

// One `CellEdited` per cell of the wider grid in a column at or past the
// narrower grid's width, in a row of `pairs` (old row, new row), at its new
// address in (new row, column) order: from nothing on the old side when the
// new grid is wider, to nothing when the old one is. Nothing when the widths
// are equal. Stops early (success) at the time limit. Returns the first sink
// error.
[[nodiscard]] std::expected<void, DiffError> emit_cells_past_width(EmitContext& ctx, const Grid& old_grid,
                                                                   const Grid& new_grid,
                                                                   std::span<const IndexPair> pairs);

}  // namespace gridlark
