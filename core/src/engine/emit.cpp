#include "core/src/engine/emit.h"

#include <limits>

namespace gridlark {

EmitContext diff_call_context(const StringPool& pool, const DiffConfig& config, FormulaCache* formula_cache,
                              DiffSink& sink, std::uint64_t& op_count, std::vector<std::string>& warnings,
                              RunLimits& controller) {
  return EmitContext{pool, config, formula_cache, sink, op_count, warnings, controller, StringId{}};
}

EmitContext aside_context(const EmitContext& ctx, DiffSink& sink, std::uint64_t& op_count,
                          std::vector<std::string>& warnings, RunLimits& controller) {
  return EmitContext{ctx.pool, ctx.config, ctx.formula_cache, sink, op_count, warnings, controller, ctx.sheet,
                     ctx.renames};
}

std::expected<void, DiffError> emit_op(EmitContext& ctx, DiffOp op) {
  if (ctx.controller.check_op_limit(ctx.op_count, ctx.warnings)) return {};
  if (auto accepted = ctx.sink.emit(std::move(op)); !accepted) return accepted;
  if (ctx.op_count != std::numeric_limits<std::uint64_t>::max()) ++ctx.op_count;
  return {};
}

}  // namespace gridlark
