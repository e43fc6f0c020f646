// The cell passes of the positional plans (sheet_plan.h, CellPass::InPlace*):
// row k against row k over the common columns, consecutive replaced rows
// run together. They serve sheet pairs that are over a limit or the memory
// budget, that the same-shape fast path settles, and alignments too weak to
// stand on; emit_plan writes the lines after them. Each returns success or
// the first sink error, and an abort by the time or operation limit ends it
// early with success.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Every common row, cells read from the grids; a sparse grid is walked by
// its cells.
[[nodiscard]] std::expected<void, DiffError> compare_rows_in_place(EmitContext& ctx, const Grid& old_grid,
                                                                   const Grid& new_grid);

// Only the listed rows (ascending without repeats; rows beyond the common
// rows skipped), cells read from the grids.
[[nodiscard]] std::expected<void, DiffError> compare_listed_rows_in_place(EmitContext& ctx, const Grid& old_grid,
                                                                          const Grid& new_grid,
                                                                          std::span<const std::uint32_t> rows);

// Every common row of the views' grids, cells read from the views; a row
// whose cells are equal at equal columns is skipped without reading a cell.
[[nodiscard]] std::expected<void, DiffError> compare_view_rows_in_place(EmitContext& ctx, const GridView& old_view,
                                                                        const GridView& new_view);

}  // namespace gridlark
