// Cell equality across a structural change. Two cells are equal when their
// values are (cell_values_equal) and their formulas are: the same text, or
// a new text that is the old one re-addressed for the change
// (formula_readdress.h), so the formulas the application rewrote on an
// insert, delete, move or rename are no edit, while a reference that now
// points elsewhere is.
#pragma once

#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark {

class CellEquality {
 public:
  // No structural change: formulas are equal only by their text.
  CellEquality() = default;
  // `pool` holds the formula texts and must outlive the equality.
  CellEquality(const StringPool& pool, Readdressing how);
  // The shared equality of no structural change.
  static const CellEquality& exact();

  // Either cell may be null (no cell there); a missing cell equals one with
  // neither value nor formula. Safe to call from several threads at once.
  // Nothing is cached: after a row or column insert nearly every old text
  // is compared once, and a shared cache cost more than re-addressing.
  bool equal(const Cell* old_cell, const Cell* new_cell) const;
  bool differ(const Cell* old_cell, const Cell* new_cell) const { return !equal(old_cell, new_cell); }
  // Whether a compared pair is an edit to report: the cells differ, unless
  // both hold the same formula (by formulas_equal) and exactly one stores no
  // value (not even a blank one). Writers that compute nothing store formulas
  // without values, so the missing value was unknown, not different. Since an
  // unknown value matches every value this is no equivalence: it never
  // enters equal() or a signature, only the reporting of pairs already made.
  bool edited(const Cell* old_cell, const Cell* new_cell) const;
  bool formulas_equal(StringId old_formula, StringId new_formula) const;

  const Readdressing& readdressing() const { return how_; }

 private:
  const StringPool* pool_ = nullptr;
  Readdressing how_;
  bool identity_ = true;
};

}  // namespace gridlark
