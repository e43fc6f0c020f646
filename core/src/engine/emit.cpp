/*
 * Routes every operation offered to emit_op through three steps in a fixed order: the held extent,
 * the run limits, then the sink. The counter and the warnings are references to the caller's
 * variables, so contexts built over the same ones add to one count.
 */
#include "core/src/engine/emit.h"

#include <limits>

namespace gridlark {
namespace {

// An index equal to the extent is already past it: with new_rows 10, an added row 9 passes and row
// 10 is dropped. Other operation kinds pass.
bool past_held(const HeldExtent& held, const DiffOp& op) {
  if (const auto* a = std::get_if<RowAdded>(&op)) return a->row_idx >= held.new_rows;
  if (const auto* r = std::get_if<RowRemoved>(&op)) return r->row_idx >= held.old_rows;
  if (const auto* a = std::get_if<ColumnAdded>(&op)) return a->col_idx >= held.new_cols;
  if (const auto* r = std::get_if<ColumnRemoved>(&op)) return r->col_idx >= held.old_cols;
  return false;
}

}  // namespace

EmitContext diff_call_context(const StringPool& pool, const DiffConfig& config, FormulaCache* formula_cache,
                              DiffSink& sink, std::uint64_t& op_count, std::vector<std::string>& warnings,
                              RunLimits& controller) {
  return EmitContext{pool, config, formula_cache, sink, op_count, warnings, controller, StringId{}};
}

EmitContext aside_context(const EmitContext& ctx, DiffSink& sink, std::uint64_t& op_count,
                          std::vector<std::string>& warnings, RunLimits& controller) {
  return EmitContext{ctx.pool,    ctx.config, ctx.formula_cache, sink,    op_count,       warnings,
                     controller,  ctx.sheet,  ctx.renames,       ctx.held, ctx.sheet_axes};
}

std::expected<void, DiffError> emit_op(EmitContext& ctx, DiffOp op) {
  // Tested before the limit, so an operation dropped here can't abort the run or add a warning.
  if (past_held(ctx.held, op)) return {};
  if (ctx.controller.check_op_limit(ctx.op_count, ctx.warnings)) return {};
  if (auto accepted = ctx.sink.emit(std::move(op)); !accepted) return accepted;
  if (ctx.op_count != std::numeric_limits<std::uint64_t>::max()) ++ctx.op_count;
  return {};
}

}  // namespace gridlark
