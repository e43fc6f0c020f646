// The positional strategies: row k against row k over the common columns,
// then the columns past the narrower width over the common rows (a column
// or its one cell, columns_past_width.h), then the
// extra rows of the longer side reported as added or removed (their cells
// are not compared). They serve sheet pairs that are
// over a limit or the memory budget, that the same-shape fast path settles,
// and alignments too weak to stand on. Every operation leaves through
// `emit_op`; each returns success or the first sink error, and an abort by
// the time or operation limit ends it early with success.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Every common row, cells read from the grids.
// Example: 10 x 5 against 12 x 4: rows 0-9 over 4 columns, a CellEdited
// for each cell of old column 4 in rows 0-9, RowAdded 10 and 11.
[[nodiscard]] std::expected<void, DiffError> diff_positional(EmitContext& ctx, const Grid& old_grid,
                                                             const Grid& new_grid);

// Only the listed rows (sorted and deduplicated here; rows beyond the
// common rows skipped), cells read from the grids.
[[nodiscard]] std::expected<void, DiffError> diff_positional_rows(EmitContext& ctx, const Grid& old_grid,
                                                                  const Grid& new_grid,
                                                                  std::span<const std::uint32_t> rows);

// Every common row of the two views' shapes (the counts are the grids'),
// cells read from the views; a row whose cells are equal at equal columns is
// skipped without reading a cell.
[[nodiscard]] std::expected<void, DiffError> diff_positional_resized(EmitContext& ctx, const GridView& old_view,
                                                                     const GridView& new_view,
                                                                     std::uint32_t old_rows, std::uint32_t old_cols,
                                                                     std::uint32_t new_rows, std::uint32_t new_cols);

}  // namespace gridlark
