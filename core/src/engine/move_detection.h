// The move stage of one sheet pair and the rest of its diff. Round by round a
// moved block is looked for (of whole rows, of whole columns, a rectangle of
// cells, or rows that moved and were edited), and the report with the moves
// found so far is computed aside: their operations, what the masks would
// otherwise hide, and the masked cell diff of the rest. Moves are reported
// only when they agree with the rest of the report and make it shorter: the
// report emitted is the shortest among the alignment's report without any
// move of this stage and the reports after each round in which no cell edit
// lands on the destination of an unchanged moved block (the move would have
// overwritten what stood there: a coincidence of equal cells, not a move).
// Ties keep the report with fewer moves. Cells inserted or deleted with a
// shift (shifted_cells.h) are looked for first, and their report is taken
// over the alignment's whatever its length: it alone leaves the cells
// beside the shift unnamed.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/engine/sheet_plan.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Whether the stage runs for this pair: both grids within
// `move_detection_max_rows` x `move_detection_max_cols`.
bool move_stage_applies(const Grid& old_grid, const Grid& new_grid, const DiffConfig& config);

// Whether columns that changed places are looked for on a pair the stage
// leaves out for its height alone: moves on, one shape, more than
// `move_detection_max_rows` rows (up to `max_align_rows`), and a few rows
// sampled from top to bottom holding the same cells on both sides in any
// order. Rows and rectangles keep the stage's limits.
bool tall_column_moves_apply(const Grid& old_grid, const Grid& new_grid, const DiffConfig& config);

// The plan of a pair whose columns changed places while every row stayed
// and nothing else changed (detect_column_block_moves on the whole-grid
// views): the moved blocks, rows in place over the columns that stayed.
// None when the columns do not read so, or a moved column's formulas do not
// follow it (its cells are compared re-addressed, the time limit tested as
// the cell passes test it; a limit met gives none).
std::optional<SheetPlan> tall_column_moves_plan(EmitContext& ctx, const GridView& old_view,
                                                const GridView& new_view);

// Emits the pair's whole report from the move stage on, either the
// alignment strategies' (cell_diff_strategies.h) or the one with the moves
// kept: `BlockMovedRows`, `BlockMovedColumns` and `BlockMovedRect` (no
// `block_hash`), the cell edits of rows that moved and changed
// (`enable_fuzzy_moves`), the cells that differ between the source and the
// destination of a moved column or that new content filled at a moved
// rectangle's source, then the masked cell diff. At most
// `max_move_iterations` rounds, one only for grids of different shape.
// `old_view`/`new_view` are the whole-grid views. Gives the name of the rule
// whose report was emitted ("moved-blocks" when it keeps moves). Returns the
// first sink error.
// Example: if (move_stage_applies(a, b, config)) return diff_sheet_with_moves(a, b, av, bv, ctx);
[[nodiscard]] std::expected<std::string_view, DiffError> diff_sheet_with_moves(const Grid& old_grid, const Grid& new_grid,
                                                                   const GridView& old_view,
                                                                   const GridView& new_view, EmitContext& ctx);

}  // namespace gridlark
