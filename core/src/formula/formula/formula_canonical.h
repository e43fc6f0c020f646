// The canonical form of a formula tree, the reference shift, and the test
// built on both that tells a filled formula from a changed one.
//
// The canonical form removes spelling differences that leave the computation
// unchanged: ASCII letter case of names, sheet names and function names; the
// order of the operands of "+", "*", "=" and "<>"; the order of the arguments
// of SUM, MIN, MAX, AND, OR and PRODUCT; the order of a range's two corners.
// Operands are ordered by their debug texts (fmt_expr). Chains are not
// flattened: B1+A1 equals A1+B1, but A1+B1+C1 differs from C1+B1+A1.
#pragma once

#include <cstdint>

#include "core/src/formula/formula/expr.h"

namespace gridlark {

// Rewrites `e` in place into its canonical form.
void canonicalize_formula(Expr& e);

// A copy of `e` with every `Relative` row moved by `drow` and every `Relative`
// column by `dcol`, clamped to 0..4294967295. Absolute parts, R1C1 offsets and
// names (row ranges and structured references included) do not move.
Expr shift_formula(const Expr& e, std::int32_t drow, std::int32_t dcol);

// Whether `new_formula` is `old_formula` filled by (`drow`, `dcol`): the
// canonical forms of the shifted old and of the new formula are equal.
// Example: old A1*2 in B1, new B2*2 in C2, shift (1, 1): true.
bool formulas_equal_after_shift(const Expr& old_formula, const Expr& new_formula, std::int32_t drow,
                                std::int32_t dcol);

}  // namespace gridlark
