#include "core/src/engine/emit.h"

#include <limits>

namespace gridlark {

std::expected<void, DiffError> emit_op(EmitContext& ctx, DiffOp op) {
  if (ctx.controller.check_op_limit(ctx.op_count, ctx.warnings)) return {};
  if (auto accepted = ctx.sink.emit(std::move(op)); !accepted) return accepted;
  if (ctx.op_count != std::numeric_limits<std::uint64_t>::max()) ++ctx.op_count;
  return {};
}

}  // namespace gridlark
