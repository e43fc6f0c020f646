#include "core/src/engine/aligned_equality.h"

#include <string>
#include <utility>

namespace gridlark {

CellEquality aligned_equality(const EmitContext& ctx, AxisMap rows, AxisMap cols, std::optional<ShiftedBand> band) {
  Readdressing how;
  how.rows = std::move(rows);
  how.cols = std::move(cols);
  how.band = std::move(band);
  // The old text names the sheet by its old name when it was renamed.
  how.own_sheet = std::string(ctx.pool.resolve(ctx.sheet));
  for (const SheetRename& rename : ctx.renames) {
    if (rename.new_name == how.own_sheet) how.own_sheet = rename.old_name;
  }
  how.renames.assign(ctx.renames.begin(), ctx.renames.end());
  how.other_sheets = ctx.sheet_axes;
  return CellEquality(ctx.pool, std::move(how));
}

}  // namespace gridlark
