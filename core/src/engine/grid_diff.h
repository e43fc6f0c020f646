// The grid diff of one sheet pair, from end to end. The cheap tests come
// first (empty grids, alignment limits, identity, memory budget, the
// same-shape fast path); only a pair that passes them all gets grid views, the
// search for moved blocks and the alignment strategies.
#pragma once

#include <expected>
#include <string_view>

#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Emits the grid operations of one sheet pair (rows, columns, blocks, cells)
// through `emit_op` with `ctx`, which carries the sheet's name id and the
// call's configuration, limits, warnings and formula cache. Both grids must
// outlive the call; `ctx.pool` must hold the sheet name. Sets `ctx.held` to
// where the two grids' cells end: rows and columns past them, which empty
// cell elements can add to a grid, are never reported.
//
// Returns `LimitsExceeded` (sheet, the larger row and column counts, the
// configured limits) when the pair is over `max_align_rows`/`max_align_cols`
// and `on_limit_exceeded` is ReturnError, emitting nothing for the pair; or
// the first `SinkError` of the sink. A time or operation limit is not an
// error: the call returns success at its next test.
//
// Example:
//   EmitContext ctx{pool, config, &cache, sink, op_count, warnings, controller, sheet};
//   if (auto r = diff_sheet_grids(ctx, old_sheet.grid, new_sheet.grid); !r) return r;
[[nodiscard]] std::expected<void, DiffError> diff_sheet_grids(EmitContext& ctx, const Grid& old_grid,
                                                              const Grid& new_grid);

// diff_sheet_grids without telling the trace, for a diff computed aside (the
// pair is traced once, when it is diffed for the report); gives the name of
// the rule the pair took.
[[nodiscard]] std::expected<std::string_view, DiffError> diff_sheet_grids_untraced(EmitContext& ctx,
                                                                                   const Grid& old_grid,
                                                                                   const Grid& new_grid);

}  // namespace gridlark
