// The sheet part of a workbook diff: pairs the sheets of two workbooks (by
// unique sheetId and kind first, where the names do not contradict it, then
// by lower-cased name and kind, then, for sheets still alone on both sides,
// by the cells they share at the same places), emits
// `SheetAdded` / `SheetRemoved` / `SheetRenamed`, and runs the grid diff of
// every pair, in the byte order of the pairs' lower-cased names. Defined
// names, charts, VBA modules and queries are the callers' business; what the
// defined names follow of the sheets comes back in `SheetChanges`.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// What the sheet part found that references elsewhere follow: the renamed
// sheets, and the row and column changes of the sheet pairs, by old name
// (pairs compared by position, or whose rows and columns stayed, have none).
struct SheetChanges {
  std::vector<SheetRename> renames;
  std::vector<SheetAxes> axes;
};

// Emits every operation through `run`'s gate (`emit_op`), so the time and
// operation limits count sheet operations too; `run.sheet` is set per pair.
// The caller has begun the sink. The limits end the walk early (a warning in
// `run.warnings`, no error).
// Errors: the sink's `SinkError`, or the grid diff's error (`LimitsExceeded`
// under `return_error`), unchanged; the rest of the diff is not run.
//
// Example:
//   EmitContext run{pool, config, &formula_cache, sink, op_count, warnings, limits, StringId{}};
//   if (auto r = diff_sheets(old_wb.sheets, new_wb.sheets, run); !r) return std::unexpected(r.error());
// References from one sheet's formulas into another follow the other's
// rows and columns (sheet_axes.h); the operations stay in the order above.
[[nodiscard]] std::expected<void, DiffError> diff_sheets(std::span<const Sheet> old_sheets,
                                                         std::span<const Sheet> new_sheets, EmitContext& run,
                                                         SheetChanges* changes = nullptr);

}  // namespace gridlark
