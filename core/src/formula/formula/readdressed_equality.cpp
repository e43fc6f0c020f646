/*
 * Decides whether two cells match across a structural change. Presence and values are settled
 * first, then formula ids, and the formula texts are resolved from the pool only when the ids
 * differ. edited() starts from equal() and forgives one kind of mismatch.
 */
#include "core/src/formula/formula/readdressed_equality.h"

#include <utility>

namespace gridlark {

// identity_ is computed from how_ because the parameter is already moved from, so how_ must stay
// declared before identity_.
CellEquality::CellEquality(const StringPool& pool, Readdressing how)
    : pool_(&pool), how_(std::move(how)), identity_(how_.is_identity()) {}

const CellEquality& CellEquality::exact() {
  static const CellEquality equality;
  return equality;
}

bool CellEquality::formulas_equal(StringId old_formula, StringId new_formula) const {
  if (old_formula == new_formula) return true;
  // A default-constructed equality has a null pool, so this return must come before pool_ is
  // dereferenced.
  if (identity_) return false;
  return readdresses_to(pool_->resolve(old_formula), pool_->resolve(new_formula), how_);
}

bool CellEquality::equal(const Cell* old_cell, const Cell* new_cell) const {
  if (old_cell == nullptr || new_cell == nullptr) {
    const Cell* present = old_cell != nullptr ? old_cell : new_cell;
    return present == nullptr || present->is_empty();
  }
  const auto old_formula = old_cell->formula();
  const auto new_formula = new_cell->formula();
  if (old_formula.has_value() != new_formula.has_value()) return false;
  const auto old_value = old_cell->value();
  const auto new_value = new_cell->value();
  if (old_value.has_value() != new_value.has_value()) return false;
  if (old_value && !cell_values_equal(*old_value, *new_value)) return false;
  return !old_formula || formulas_equal(*old_formula, *new_formula);
}

bool CellEquality::edited(const Cell* old_cell, const Cell* new_cell) const {
  if (equal(old_cell, new_cell)) return false;
  if (old_cell == nullptr || new_cell == nullptr) return true;
  const auto old_formula = old_cell->formula();
  const auto new_formula = new_cell->formula();
  if (!old_formula || !new_formula) return true;
  // Past this line exactly one value is missing, so the formulas alone decide: =A1 storing 5
  // against =A1 storing nothing is no edit.
  if (old_cell->value().has_value() == new_cell->value().has_value()) return true;
  return !formulas_equal(*old_formula, *new_formula);
}

}  // namespace gridlark
