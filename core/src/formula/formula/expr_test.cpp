/*
 * Pins down the debug text, equality and deep copying of formula trees. Most trees come from
 * parsing a formula, so a change in the parser can fail these tests too. Numbers and strings with
 * unusual contents are put into nodes directly, which leaves the parser out of those cases. The
 * expected debug texts are compared character by character, because the canonical form sorts by
 * them.
 */
#include "core/src/formula/formula/expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/src/formula/formula/formula_parser.h"

namespace gridlark {
namespace {

// A formula that does not parse is recorded as a failure, and a plain 0 is returned so that the
// remaining cases still run.
Expr parse(std::string_view text) {
  auto e = parse_formula_text(text);
  EXPECT_TRUE(e.has_value()) << text;
  return e ? std::move(*e) : Expr{Expr::Number{0}};
}

TEST(ExprDebugText, MatchesTheFixedTextOfASum) {
  EXPECT_EQ(expr_debug_text(parse("A1+1")),
            "BinaryOp { op: Add, left: CellRef(CellReference { sheet: None, row: Relative(1), "
            "col: Relative(1), spill: false }), right: Number(1.0) }");
}

// Besides the variants, the table covers the parts that are optional or nested: a sheet prefix, a
// spill mark, an R1C1 offset, an empty argument list and array rows of unequal length.
TEST(ExprDebugText, PrintsEveryVariant) {
  struct Case {
    const char* formula;
    const char* text;
  };
  const Case cases[] = {
      {"\"a\"", "Text(\"a\")"},
      {"TRUE", "Boolean(true)"},
      {"#DIV/0!", "Error(Div0)"},
      {"#FOO", "Error(Unknown(\"#FOO\"))"},
      {"'S'!$B2#",
       "CellRef(CellReference { sheet: Some(\"S\"), row: Relative(2), col: Absolute(2), spill: "
       "true })"},
      {"R[-1]C",
       "CellRef(CellReference { sheet: None, row: Offset(-1), col: Relative(0), spill: "
       "false })"},
      {"S!A1:B2",
       "RangeRef(RangeReference { sheet: Some(\"S\"), start: CellReference { sheet: Some(\"S\"), "
       "row: Relative(1), col: Relative(1), spill: false }, end: CellReference { sheet: None, "
       "row: Relative(2), col: Relative(2), spill: false } })"},
      {"Net.Price", "NamedRef(\"Net.Price\")"},
      {"NOW()", "FunctionCall { name: \"NOW\", args: [] }"},
      {"f(1,2)", "FunctionCall { name: \"f\", args: [Number(1.0), Number(2.0)] }"},
      {"-1%", "UnaryOp { op: Minus, operand: UnaryOp { op: Percent, operand: Number(1.0) } }"},
      {"{}", "Array([])"},
      {"{1,2;3}", "Array([[Number(1.0), Number(2.0)], [Number(3.0)]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(expr_debug_text(parse(c.formula)), c.text);
  }
}

// The cases sit on both sides of the switch between notations: 0.0001 and 9999999999999998 stay
// plain, while 1.5e-5 and 1e16 take an exponent. 0.1 + 0.2 needs all 17 digits to read back
// unchanged.
TEST(ExprDebugText, NumbersUseTheShortestRoundTripForm) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "Number(0.0)"},
      {-0.0, "Number(-0.0)"},
      {1.0, "Number(1.0)"},
      {0.5, "Number(0.5)"},
      {-2.25, "Number(-2.25)"},
      {0.1 + 0.2, "Number(0.30000000000000004)"},
      {1234567.0, "Number(1234567.0)"},
      {0.0001, "Number(0.0001)"},
      {0.00015, "Number(0.00015)"},
      {1.5e-5, "Number(1.5e-5)"},
      {9999999999999998.0, "Number(9999999999999998.0)"},
      {1e16, "Number(1e16)"},
      {-2e20, "Number(-2e20)"},
      {1.2345e300, "Number(1.2345e300)"},
      {5e-324, "Number(5e-324)"},
      {inf, "Number(inf)"},
      {-inf, "Number(-inf)"},
      {std::nan(""), "Number(NaN)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expr_debug_text(Expr{Expr::Number{c.value}}), c.text);
  }
}

TEST(ExprDebugText, QuotedStringsEscapeSpecialAndInvisibleCharacters) {
  struct Case {
    const char* name;
    std::string text;
    const char* printed;
  };
  // The `controls` case passes its length, 4, explicitly; built from the literal alone, the string
  // would stop before the NUL and leave that escape untested.
  const Case cases[] = {
      {"quote_and_backslash", "a\"b\\c", R"(Text("a\"b\\c"))"},
      {"single_quote_stays", "it's", R"(Text("it's"))"},
      {"controls", std::string("\t\r\n\0", 4), R"(Text("\t\r\n\0"))"},
      {"other_control", "\x01", R"(Text("\u{1}"))"},
      {"non_breaking_space", "a\xc2\xa0", R"(Text("a\u{a0}"))"},
      {"combining_mark", "e\xcc\x81", R"(Text("e\u{301}"))"},
      {"printable_non_ascii", "\xc3\xa9\xe6\x97\xa5", "Text(\"\xc3\xa9\xe6\x97\xa5\")"},
      {"malformed_byte", "\xff", R"(Text("\u{fffd}"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expr_debug_text(Expr{Expr::Text{c.text}}), c.printed);
  }
}

TEST(ExprEq, ComparesNumbersAsDoubles) {
  const Expr zero{Expr::Number{0.0}};
  const Expr minus_zero{Expr::Number{-0.0}};
  EXPECT_TRUE(expr_eq(zero, minus_zero));
  // Equal trees may still print differently: the sign of zero is ignored by `expr_eq` but kept in
  // the debug text.
  EXPECT_NE(expr_debug_text(zero), expr_debug_text(minus_zero));
  const Expr nan{Expr::Number{std::nan("")}};
  EXPECT_FALSE(expr_eq(nan, nan));
}

// Most pairs differ in a single detail, so a comparison that skips that field fails on its own
// row. `RC` and `R[0]C` differ only in the kind of the row part, Relative 0 against Offset 0. In
// the first pair just the spacing differs, which the tree does not keep.
TEST(ExprEq, TellsApartEveryField) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"SUM(A1, 2)", "SUM(A1,2)", true},
      {"{1,2;3}", "{1,2;3}", true},
      {"\"a\"", "\"A\"", false},
      {"Name", "NAME", false},
      {"#FOO", "#BAR", false},
      {"#FOO", "#N/A", false},
      {"A1", "$A1", false},
      {"A1", "A1#", false},
      {"A1", "S!A1", false},
      {"RC", "R[0]C", false},
      {"A1:B2", "A1:B3", false},
      {"SUM(1)", "SUM(1,1)", false},
      {"SUM(1)", "Sum(1)", false},
      {"-1", "+1", false},
      {"1+2", "1-2", false},
      {"{1,2}", "{1;2}", false},
      {"1", "\"1\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(expr_eq(parse(c.a), parse(c.b)), c.equal);
  }
}

TEST(CloneExpr, CopiesDeeplyAndIndependently) {
  // The formula mixes a call, a unary operator, an array, a range and a name, so that each way of
  // copying children is used. Its root is the `&`, which binds more loosely than `*`; the
  // `std::get` calls below rely on that.
  const Expr original = parse("SUM(-A1, {1,\"x\"}, Sheet1!B2:C3) * 2 & Name");
  Expr copy = clone_expr(original);
  EXPECT_TRUE(expr_eq(copy, original));
  EXPECT_EQ(expr_debug_text(copy), expr_debug_text(original));
  // Changing the copy leaves the original alone.
  std::get<Expr::BinaryOp>(copy.node).op = BinaryOperator::Add;
  EXPECT_FALSE(expr_eq(copy, original));
  // Checks the original directly, since the inequality above would also hold if the wrong tree had
  // changed.
  EXPECT_EQ(std::get<Expr::BinaryOp>(original.node).op, BinaryOperator::Concat);
}

}  // namespace
}  // namespace gridlark
