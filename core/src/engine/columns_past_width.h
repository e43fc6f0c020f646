// The columns one sheet has past the other's width. A column there that
// holds cells in two rows or more of the wider sheet is one column added (or
// removed): one operation says more than an edit per cell. A column holding
// a single cell is no column inserted: that cell is an edit of its row, from
// or to nothing (a row that gained four cells past the old used range is
// four edits).
#pragma once

#include <expected>
#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// For each column of the wider grid at or past the narrower grid's width:
// `ColumnAdded` (new grid wider) or `ColumnRemoved` (old grid wider) when
// it holds cells in at least two rows of the wider grid; else one
// `CellEdited` for its cell when that cell's row is in `pairs` (old row, new
// row), at its new address, from nothing when the new grid is wider and to
// nothing when the old one is. Edits come first, in (new row, column) order,
// then the column operations in column order. Nothing when the widths are
// equal. Stops early (success) at the time limit. Returns the first sink
// error.
[[nodiscard]] std::expected<void, DiffError> emit_columns_past_width(EmitContext& ctx, const Grid& old_grid,
                                                                     const Grid& new_grid,
                                                                     std::span<const IndexPair> pairs);

}  // namespace gridlark
