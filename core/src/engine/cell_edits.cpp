/*
 * Turns differing cells into CellEdited ops: emit_cell_edits walks the pairs of one row pair,
 * works out their common row shift and hands each to emit_cell_edit, which classifies the formula
 * change and emits the op.
 */
#include "core/src/engine/cell_edits.h"

#include "core/src/engine/formula_diff.h"
#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

CellSnapshot snapshot(CellAddress addr, const Cell* cell) {
  // A missing cell keeps the address but carries neither value nor formula.
  if (cell == nullptr) return {addr, std::nullopt, std::nullopt};
  return {addr, cell->value(), cell->formula()};
}

}  // namespace

std::expected<void, DiffError> emit_cell_edit(EmitContext& ctx, CellAddress addr, const Cell* old_cell,
                                              const Cell* new_cell, std::int32_t row_shift,
                                              std::int32_t col_shift) {
  GL_CHECK(ctx.formula_cache != nullptr, "a diff call provides a formula cache");
  const FormulaDiffResult formula_diff =
      classify_formula_diff(ctx.pool, *ctx.formula_cache, old_cell, new_cell, row_shift, col_shift, ctx.config);
  return emit_op(ctx, CellEdited{ctx.sheet, addr, snapshot(addr, old_cell), snapshot(addr, new_cell), formula_diff});
}

std::expected<void, DiffError> emit_cell_edits(EmitContext& ctx, std::uint32_t old_row, std::uint32_t new_row,
                                               std::span<const CellPair> cells) {
  // Subtracting in 64 bits keeps an upward shift negative: old row 5 to new row 2 gives -3, not a
  // wrapped unsigned value.
  const auto row_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(new_row) - old_row);
  for (const CellPair& pair : cells) {
    if (auto r = emit_cell_edit(ctx, {new_row, pair.col}, pair.old, pair.new_cell, row_shift, 0); !r) return r;
  }
  return {};
}

}  // namespace gridlark
