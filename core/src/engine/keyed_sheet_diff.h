// Database mode for one sheet pair: rows matched by the values of their key
// columns instead of by position, matched rows compared cell by cell outside
// the keys, keys found more than once reported as clusters whose rows are
// paired by content, and the cells around the table compared by position.
// Unusable keys fall back to the ordinary sheet diff with a warning.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// Emits into `ctx` (whose `sheet` the caller sets to the old sheet's name),
// and names the route to the trace (route_trace.h) as the driver does.
// Succeeds also when a limit stopped it early (the limit's warning says so).
// Cells inside the table that the keyed comparison cannot pair (rows without
// a complete key, columns too sparse to belong to the table) produce no
// operation; when some of them differ between the sides, the warning
// "database-mode: {n} cells outside the compared columns or in rows without a
// complete key differ and were not compared" says how many.
// Errors: the sink's, and `LimitsExceeded` over the alignment limits with
// `ReturnError`.
[[nodiscard]] std::expected<void, DiffError> diff_keyed_sheet(EmitContext& ctx, const Sheet& old_sheet,
                                                              const Sheet& new_sheet,
                                                              std::span<const std::uint32_t> key_columns);

}  // namespace gridlark
