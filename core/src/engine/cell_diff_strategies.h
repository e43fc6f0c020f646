// The alignment rules of a sheet pair that reached the alignment stage
// without moved blocks. The rows are aligned, and the first rule of an
// ordered list that applies chooses the plan (sheet_plan.h): rows aligned
// (matched row pairs compared in parallel batches, then the inserted,
// deleted and moved rows), columns aligned (rows compared over the matched
// column pairs, then the inserted, deleted and moved columns), both (a sheet
// with columns and rows inserted or deleted, or columns that changed places)
// or, when the alignment is too weak to stand on, row k against row k.
// Formulas the application re-addressed for the change found are no edit.
#pragma once

#include <expected>
#include <string_view>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/engine/sheet_plan.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Aligns the rows (stopping on the diff's time limit) and emits the plan of
// the first rule that applies; gives the rule's name. The views must be of
// these grids.
[[nodiscard]] std::expected<std::string_view, DiffError> diff_sheet_aligned(EmitContext& ctx,
                                                                            const GridView& old_view,
                                                                            const GridView& new_view,
                                                                            const Grid& old_grid,
                                                                            const Grid& new_grid);

}  // namespace gridlark
