#include "core/src/formula/formula/formula_canonical.h"

#include <gtest/gtest.h>

#include <string>

#include "core/src/formula/formula/formula_parser.h"

namespace gridlark {
namespace {

Expr parse(std::string_view text) {
  auto e = parse_formula_text(text);
  EXPECT_TRUE(e.has_value()) << text;
  return e ? std::move(*e) : Expr{Expr::Number{0}};
}

Expr canonical(std::string_view text) {
  Expr e = parse(text);
  canonicalize_formula(e);
  return e;
}

TEST(CanonicalizeFormula, EqualsExactlyTheFormattingOnlyChanges) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"sum(b1,A1)", "SUM(A1,B1)", true},
      {"a1*2", "2*A1", true},
      {"B1+A1", "A1+B1", true},
      {"A1=B1", "B1=A1", true},
      {"A1<>B1", "B1<>A1", true},
      {"A1-B1", "B1-A1", false},
      {"A1/B1", "B1/A1", false},
      {"A1&B1", "B1&A1", false},
      {"A1>B1", "B1<A1", false},        // no operator is mirrored
      {"A1+B1+C1", "C1+B1+A1", false},  // chains are not flattened
      {"B2:A1", "A1:B2", true},
      {"Sheet1!B2:A1", "Sheet1!A1:B2", false},  // the sheet moves with the corner
      {"A1:B2", "$A$1:B2", false},
      {"sheet1!a1", "SHEET1!A1", true},
      {"'my sheet'!A1", "'MY SHEET'!A1", true},
      {"myName", "MYNAME", true},
      {"table1[[#headers],[qty]]", "TABLE1[[#HEADERS],[QTY]]", true},
      {"\"abc\"", "\"ABC\"", false},  // literals keep their case
      {"#foo", "#FOO", false},
      {"SUM(A1)", "sum(a1)", true},
      {"SUMPRODUCT(B1,A1)", "SUMPRODUCT(A1,B1)", false},
      {"Sheet1!SUM(B1,A1)", "Sheet1!SUM(A1,B1)", false},  // a prefixed name is not SUM
      {"max(3,1,2)", "MAX(1,2,3)", true},
      {"And(B1,A1,TRUE)", "AND(TRUE,A1,B1)", true},
      // children are canonical before the arguments are ordered
      {"SUM(B1*2,A1)", "SUM(A1,2*B1)", true},
      {"{b1+a1}", "{A1+B1}", true},
      {"-(B1*A1)", "-(A1*B1)", true},
      {"+A1", "A1", false},  // a prefix "+" stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(expr_eq(canonical(c.a), canonical(c.b)), c.equal);
  }
}

// Operands whose debug texts tie over hundreds of bytes are still ordered by
// the first byte where they differ.
TEST(CanonicalizeFormula, OrdersOperandsThatDifferLate) {
  std::string ones;
  for (int arg = 0; arg < 40; ++arg) ones += "1,";
  const std::string b = "F(" + ones + "B1)";
  const std::string a = "F(" + ones + "A1)";
  EXPECT_TRUE(
      expr_eq(canonical("SUM(" + b + "," + a + ")"), canonical("SUM(" + a + "," + b + ")")));
  EXPECT_TRUE(expr_eq(canonical(b + "*" + a), canonical(a + "*" + b)));
  EXPECT_EQ(expr_debug_text(canonical(b + "*" + a)), expr_debug_text(parse(a + "*" + b)));
}

TEST(CanonicalizeFormula, OrdersOperandsByDebugText) {
  // "CellRef(..." sorts before "Number(...", and digit texts sort bytewise,
  // so row 10 comes before row 9.
  EXPECT_EQ(expr_debug_text(canonical("2*A1")), expr_debug_text(parse("A1*2")));
  EXPECT_EQ(expr_debug_text(canonical("A9+A10")), expr_debug_text(parse("A10+A9")));
}

TEST(CanonicalizeFormula, KeepsRangeCornersOnEqualNumbersByKind) {
  // Same numbers: $A1 (column Absolute) sorts before A1 (Relative) as end.
  const Expr swapped = canonical("A1:$A1");
  const auto& range = std::get<Expr::RangeRef>(swapped.node).range;
  EXPECT_EQ(range.start.col.kind, RefComponent::Kind::Absolute);
  EXPECT_EQ(range.end.col.kind, RefComponent::Kind::Relative);
  // Offsets compare as signed numbers: R[-1] sorts before R[1].
  Expr offsets{Expr::RangeRef{RangeReference{
      std::nullopt,
      CellReference{std::nullopt, RefComponent::offset(1), RefComponent::offset(0), false},
      CellReference{std::nullopt, RefComponent::offset(-1), RefComponent::offset(0), true}}}};
  canonicalize_formula(offsets);
  const auto& ordered = std::get<Expr::RangeRef>(offsets.node).range;
  EXPECT_EQ(ordered.start.row.value, -1);
  EXPECT_TRUE(ordered.start.spill);  // the spill mark moves with its corner
}

TEST(ShiftFormula, MovesOnlyRelativeParts) {
  struct Case {
    const char* formula;
    std::int32_t drow, dcol;
    const char* shifted;
  };
  const Case cases[] = {
      {"A1+$B$1+R[1]C[1]", 2, 1, "B3+$B$1+R[1]C[1]"},
      {"A1", -5, 0, "A0"},  // clamped at 0, never negative
      {"RC", 1, 1, "R1C1"},
      {"R5C", 1, 1, "R5C1"},
      {"$A1:B$2", 3, 3, "$A4:E$2"},
      {"S!B2#", 1, 0, "S!B3#"},
      {"SUM(1:1, T[x], A1)", 1, 0, "SUM(1:1, T[x], A2)"},
      {"{A1;-B1%}", 0, 1, "{B1;-C1%}"},
      {"A4294967295", 5, 0, "A4294967295"},  // clamped at the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    const Expr original = parse(c.formula);
    const std::string before = expr_debug_text(original);
    const Expr moved = shift_formula(original, c.drow, c.dcol);
    // "RC" moved by (1, 1) is Relative 1 in both parts, which no A1 or R1C1
    // text spells; compare it against the components directly.
    if (std::string_view(c.formula) == "RC" || std::string_view(c.formula) == "R5C") {
      const auto& ref = std::get<Expr::CellRef>(moved.node).ref;
      EXPECT_EQ(ref.col, RefComponent::relative(1));
      EXPECT_EQ(ref.row,
                c.formula[1] == '5' ? RefComponent::absolute(5) : RefComponent::relative(1));
    } else {
      EXPECT_EQ(expr_debug_text(moved), expr_debug_text(parse(c.shifted)));
    }
    EXPECT_EQ(expr_debug_text(original), before);  // the input is unchanged
  }
}

TEST(FormulasEqualAfterShift, RecognisesFilledFormulas) {
  struct Case {
    const char* old_formula;
    const char* new_formula;
    std::int32_t drow, dcol;
    bool filled;
  };
  const Case cases[] = {
      {"A1*2", "B2*2", 1, 1, true},
      {"A1", "A2", 1, 0, true},
      {"A1+B1", "b2+a2", 1, 0, true},  // filled and respelled
      {"SUM(A1:A9)", "SUM(A2:A10)", 1, 0, true},
      {"$A$1+A1", "$A$1+A2", 1, 0, true},
      {"$A$1", "$A$2", 1, 0, false},
      {"SUM(1:1)", "SUM(2:2)", 1, 0, false},  // row ranges do not move
      {"A1", "A1", 1, 0, false},
      {"A1", "A3", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_formula) + " -> " + c.new_formula);
    const Expr old_tree = parse(c.old_formula);
    const Expr new_tree = parse(c.new_formula);
    const std::string old_text = expr_debug_text(old_tree);
    const std::string new_text = expr_debug_text(new_tree);
    EXPECT_EQ(formulas_equal_after_shift(old_tree, new_tree, c.drow, c.dcol), c.filled);
    EXPECT_EQ(expr_debug_text(old_tree), old_text);
    EXPECT_EQ(expr_debug_text(new_tree), new_text);
  }
}

// The deepest trees the parser accepts go through every walk (copy, compare,
// print, canonicalise, shift, destroy) without exhausting the stack.
TEST(FormulaWalks, SurviveTheDeepestAcceptedTrees) {
  const std::uint32_t depth = kMaxFormulaDepth - 1;
  std::string chain = "A1";
  std::string calls;
  std::string signs(depth, '-');
  for (std::uint32_t level = 0; level < depth; ++level) {
    chain += "+B1";
    calls += "sum(B1,";
  }
  calls += "A1" + std::string(depth, ')');
  signs += "A1";
  for (const std::string& text : {chain, calls, signs}) {
    SCOPED_TRACE(text.substr(0, 12));
    auto parsed = parse_formula_text(text);
    ASSERT_TRUE(parsed.has_value());
    Expr copy = clone_expr(*parsed);
    EXPECT_TRUE(expr_eq(copy, *parsed));
    EXPECT_FALSE(expr_debug_text(copy).empty());
    canonicalize_formula(copy);
    Expr moved = shift_formula(copy, 1, 1);
    EXPECT_TRUE(formulas_equal_after_shift(*parsed, moved, 1, 1));
  }
}

}  // namespace
}  // namespace gridlark
