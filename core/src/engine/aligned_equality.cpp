#include "core/src/engine/aligned_equality.h"

#include <string>
#include <utility>

namespace gridlark {

CellEquality aligned_equality(const EmitContext& ctx, AxisMap rows, AxisMap cols) {
  Readdressing how;
  how.rows = std::move(rows);
  how.cols = std::move(cols);
  how.own_sheet = std::string(ctx.pool.resolve(ctx.sheet));
  return CellEquality(ctx.pool, std::move(how));
}

}  // namespace gridlark
