// The move stage of one sheet pair: round by round, find one moved block (of
// whole rows, of whole columns, a rectangle of cells, or rows that moved and
// were edited), emit it, and record in the two masks what it explains, so
// that later rounds and the cell diff after them see only the rest.
#pragma once

#include <expected>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/grid_view/grid_view.h"
#include "core/src/moves/region_mask.h"
#include "core/src/workbook/grid.h"

namespace gridlark {

// Runs only when both grids are within `move_detection_max_rows` x
// `move_detection_max_cols`, for at most `max_move_iterations` rounds, and
// one round only for grids of different shape. Emits `BlockMovedRows`,
// `BlockMovedColumns` and `BlockMovedRect` (no `block_hash`) and the cell
// edits of rows that moved and changed (`enable_fuzzy_moves`). After the
// rounds it reports what the masks would otherwise hide: cells of moved
// columns that differ between source and destination (a column move is
// found on order-independent signatures, so reordered cells pass it), and
// the cells a moved rectangle overwrote at its destination or that new
// content filled at its source. `old_view`/`new_view` are the whole-grid
// views; the masks start empty (new_region_mask) and are left filled.
// Returns the first sink error.
// Example: run_move_detection(old_grid, new_grid, old_view, new_view, old_mask, new_mask, config, ctx);
[[nodiscard]] std::expected<void, DiffError> run_move_detection(const Grid& old_grid, const Grid& new_grid,
                                                                const GridView& old_view, const GridView& new_view,
                                                                RegionMask& old_mask, RegionMask& new_mask,
                                                                const DiffConfig& config, EmitContext& ctx);

}  // namespace gridlark
