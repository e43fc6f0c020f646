// The one writer of a sheet pair's row, column and move operations: a plan
// (sheet_plan.h) becomes the cell diff of its paired rows, then the columns
// past the narrower width, then the lines only one side has and the moved
// blocks. Routes that pair lines their own way (the move stage's masked cell
// diff, the keyed diff) write their lines through the same functions.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/align/moves/rect_block_move.h"
#include "core/src/diff/diff_error.h"
#include "core/src/diff/diff_op.h"
#include "core/src/engine/emit.h"
#include "core/src/engine/sheet_plan.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// The two sides a plan is written for. The views, when given, are of these
// grids; the AlignedRows and InPlaceViews passes need them.
struct PlanSides {
  const Grid& old_grid;
  const Grid& new_grid;
  const GridView* old_view = nullptr;
  const GridView* new_view = nullptr;
};

// The plan's cell pass, then (unless a limit aborted it) the columns past
// the width when the plan reads them, RowAdded per `rows.inserted`,
// RowRemoved per `rows.deleted`, BlockMovedRows per `rows.moves`,
// ColumnAdded and ColumnRemoved of `cols` (unless read past the width) and
// BlockMovedColumns per `cols.moves`. Reports "cell_diff" progress; the
// time limit ends it early with success. Returns the first sink error.
[[nodiscard]] std::expected<void, DiffError> emit_plan(EmitContext& ctx, const PlanSides& sides,
                                                       const SheetPlan& plan);

enum class LineChange : std::uint8_t { RowAdded, RowRemoved, ColumnAdded, ColumnRemoved };

// One operation of `change` per index, in order; the time limit is tested
// every few thousand and ends it early with success.
[[nodiscard]] std::expected<void, DiffError> emit_lines(EmitContext& ctx, LineChange change,
                                                        std::span<const std::uint32_t> indices);

// The operations of moved blocks, for the move stage to hold until it has
// chosen its report.
DiffOp moved_rows_op(StringId sheet, const BlockMove& move);
DiffOp moved_columns_op(StringId sheet, const BlockMove& move);
DiffOp moved_rect_op(StringId sheet, const RectBlockMove& rect);

}  // namespace gridlark
