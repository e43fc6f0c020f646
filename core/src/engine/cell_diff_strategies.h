// The alignment strategy of a sheet pair that reached the alignment stage
// without moved blocks, and the two aligned comparisons it chooses between:
// rows aligned (matched row pairs compared in parallel batches, then the
// inserted, deleted and moved rows), columns aligned (rows compared over
// the matched column pairs, then the inserted, deleted and moved columns)
// or both (a sheet with columns and rows inserted or deleted). Formulas the
// application re-addressed for the change found are no edit.
// When the alignment is too weak to stand on, the positional comparison of
// positional_diff.h takes over. Every operation leaves through `emit_op`;
// each returns success or the first sink error.
#pragma once

#include <expected>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/column_alignment/joint_alignment.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Matched pairs in batches (1024, 256 or 64 pairs as the common width is
// below 512, below 2048, or more), each compared on the pool and emitted in
// order here; then the columns past the narrower width over the matched and
// moved rows (columns_past_width.h), RowAdded per inserted
// row, RowRemoved per deleted row and BlockMovedRows per move. The time
// limit is tested between batches.
[[nodiscard]] std::expected<void, DiffError> diff_aligned_rows(EmitContext& ctx, const GridView& old_view,
                                                               const GridView& new_view,
                                                               const AlignmentResult& alignment);

// Row r against row r over every matched column pair (a, b), reported at
// (r, b) with column shift b - a; then ColumnAdded, ColumnRemoved and
// BlockMovedColumns of the column alignment. When the alignment keeps every
// column of the narrower grid in place and only adds (or only drops) the
// columns past its width, those are reported as columns_past_width.h
// says. No replaced-row rule.
[[nodiscard]] std::expected<void, DiffError> diff_aligned_columns(EmitContext& ctx, const Grid& old_grid,
                                                                  const Grid& new_grid,
                                                                  const AlignmentResult& columns);

// Every matched row pair over every matched column pair, reported at the new
// position with the pair's own row and column shift; then RowAdded,
// RowRemoved, BlockMovedRows, ColumnAdded and ColumnRemoved of the joint
// alignment. No replaced-row rule. The time limit is tested every 256 rows.
[[nodiscard]] std::expected<void, DiffError> diff_aligned_rows_and_columns(EmitContext& ctx, const Grid& old_grid,
                                                                           const Grid& new_grid,
                                                                           const JointAlignment& joint);

// Aligns the rows, refines the alignment and chooses the comparison; where
// the widths differ and the rows alone do not align, rows and columns are
// aligned together.
// The views must be of these grids.
[[nodiscard]] std::expected<void, DiffError> diff_sheet_aligned(EmitContext& ctx, const GridView& old_view,
                                                            const GridView& new_view, const Grid& old_grid,
                                                            const Grid& new_grid);

// diff_sheet_aligned on views from build_grid_view_rows_first: their column
// records are hashed on the pool beside the row alignment, which reads only
// the rows and runs on one thread.
[[nodiscard]] std::expected<void, DiffError> diff_sheet_aligned_columns_later(EmitContext& ctx, GridView& old_view,
                                                                              GridView& new_view, const Grid& old_grid,
                                                                              const Grid& new_grid);

}  // namespace gridlark
