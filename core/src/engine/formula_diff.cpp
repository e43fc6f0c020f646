#include "core/src/engine/formula_diff.h"

#include <optional>

#include "core/src/formula/formula/formula_canonical.h"

namespace gridlark {
namespace {

std::optional<StringId> formula_of(const Cell* cell) {
  return cell == nullptr ? std::nullopt : cell->formula();
}

}  // namespace

FormulaDiffResult classify_formula_diff(const StringPool& pool, FormulaCache& cache, const Cell* old_cell,
                                        const Cell* new_cell, std::int32_t row_shift, std::int32_t col_shift,
                                        const DiffConfig& config) {
  const std::optional<StringId> old_id = formula_of(old_cell);
  const std::optional<StringId> new_id = formula_of(new_cell);
  if (!old_id) return new_id ? FormulaDiffResult::Added : FormulaDiffResult::Unchanged;
  if (!new_id) return FormulaDiffResult::Removed;
  if (*old_id == *new_id) return FormulaDiffResult::Unchanged;
  if (!config.enable_formula_semantic_diff) return FormulaDiffResult::TextChange;

  const Expr* old_tree = cache.get_or_parse(pool, *old_id);
  const Expr* new_tree = cache.get_or_parse(pool, *new_id);
  if (old_tree == nullptr || new_tree == nullptr) return FormulaDiffResult::TextChange;

  // The old side is canonicalised on a copy: its parse stays as written for
  // the shift test below, and the new side's canonical form is the one that
  // recurs (a filled column has one new id on many cells).
  Expr old_canonical = clone_expr(*old_tree);
  canonicalize_formula(old_canonical);
  const Expr* new_canonical = cache.get_or_canonicalize(pool, *new_id);
  if (new_canonical != nullptr && expr_eq(old_canonical, *new_canonical)) {
    return FormulaDiffResult::FormattingOnly;
  }
  if ((row_shift != 0 || col_shift != 0) && formulas_equal_after_shift(*old_tree, *new_tree, row_shift, col_shift)) {
    return FormulaDiffResult::Filled;
  }
  return FormulaDiffResult::SemanticChange;
}

}  // namespace gridlark
