// The alignment strategy of a sheet pair that reached the alignment stage
// without moved blocks, and the two aligned comparisons it chooses between:
// rows aligned (matched row pairs compared in parallel batches, then the
// inserted, deleted and moved rows) or columns aligned (rows compared over
// the matched column pairs, then the inserted, deleted and moved columns).
// When the alignment is too weak to stand on, the positional comparison of
// positional_diff.h takes over. Every operation leaves through `emit_op`;
// each returns success or the first sink error.
#pragma once

#include <expected>

#include "core/src/alignment/alignment_result.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/grid_view/grid_view.h"
#include "core/src/workbook/grid.h"

namespace gridlark {

// Matched pairs in batches (1024, 256 or 64 pairs as the common width is
// below 512, below 2048, or more), each compared on the pool and emitted in
// order here; then the cells of matched and moved rows in the columns past
// the narrower width as edits (cells_past_width.h), RowAdded per inserted
// row, RowRemoved per deleted row and BlockMovedRows per move. The time
// limit is tested between batches.
[[nodiscard]] std::expected<void, DiffError> diff_aligned_rows(EmitContext& ctx, const GridView& old_view,
                                                               const GridView& new_view,
                                                               const AlignmentResult& alignment);

// Row r against row r over every matched column pair (a, b), reported at
// (r, b) with column shift b - a; then ColumnAdded, ColumnRemoved and
// BlockMovedColumns of the column alignment. When the alignment keeps every
// column of the narrower grid in place and only adds (or only drops) the
// columns past its width, those are no columns inserted or removed: their
// cells are edits of the rows (cells_past_width.h). No replaced-row rule.
[[nodiscard]] std::expected<void, DiffError> diff_aligned_columns(EmitContext& ctx, const Grid& old_grid,
                                                                  const Grid& new_grid,
                                                                  const AlignmentResult& columns);

// Aligns the rows, refines the alignment and chooses the comparison.
// The views must be of these grids.
[[nodiscard]] std::expected<void, DiffError> diff_sheet_amr(EmitContext& ctx, const GridView& old_view,
                                                            const GridView& new_view, const Grid& old_grid,
                                                            const Grid& new_grid);

}  // namespace gridlark
