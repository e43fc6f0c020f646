/*
 * Packs a sheet's row and column maps, its shifted band and the workbook's renames into one
 * `Readdressing` and builds the formula comparison from it. The second function yields a row map
 * fit to be passed as `rows`.
 */
#include "core/src/engine/aligned_equality.h"

#include <string>
#include <utility>

#include "core/src/align/alignment/axis_maps.h"

namespace gridlark {

CellEquality aligned_equality(const EmitContext& ctx, AxisMap rows, AxisMap cols, std::optional<ShiftedBand> band) {
  Readdressing how;
  how.rows = std::move(rows);
  how.cols = std::move(cols);
  how.band = std::move(band);
  // The old text names the sheet by its old name when it was renamed.
  how.own_sheet = std::string(ctx.pool.resolve(ctx.sheet));
  // With a rename from "A" to "B", the sheet now named "B" gets "A" here; without a matching
  // rename the present name stands.
  for (const SheetRename& rename : ctx.renames) {
    if (rename.new_name == how.own_sheet) how.own_sheet = rename.old_name;
  }
  how.renames.assign(ctx.renames.begin(), ctx.renames.end());
  how.other_sheets = ctx.sheet_axes;
  return CellEquality(ctx.pool, std::move(how));
}

AxisMap formula_row_map(const GridView& old_view, const GridView& new_view, const AlignmentResult& rows) {
  if (!old_view.holds_formulas || !new_view.holds_formulas) return AxisMap();
  return axis_map_of(rows, old_view.grid->nrows());
}

}  // namespace gridlark
