/*
 * Parses formula texts and compares the outcome with tables of expected trees, errors and
 * positions. The shape overloads turn a tree into a short string by calling each other
 * recursively, so a whole parse is checked with one string comparison. The table tests cover
 * accepted and refused texts, and separate tests cover numbers outside the double range and the
 * nesting bound from both sides. The cases share no state, since each one calls parse_formula_text
 * afresh.
 */
#include "core/src/formula/formula/formula_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace gridlark {
namespace {

// A compact spelling of a tree, so the cases below read like formulas:
// components are a5 (Absolute 5), r5 (Relative 5) and o-1 (Offset -1), a cell
// is cell(row,col) with "Sheet!" in front of the row and "#" after a spill,
// operators print by name, arrays as {a,b;c}.
std::string shape(const Expr& e);

// A kind that is neither Absolute nor Relative prints as "o", so a new kind would need its own
// letter here to be told apart from an offset.
std::string shape(const RefComponent& c) {
  const char* kind = c.kind == RefComponent::Kind::Absolute   ? "a"
                     : c.kind == RefComponent::Kind::Relative ? "r"
                                                              : "o";
  return kind + std::to_string(c.value);
}

// The sheet is printed inside the parentheses, so a range shows whether its first cell, its second
// cell or the range itself carries it.
std::string shape(const CellReference& r) {
  std::string out = "cell(";
  if (r.sheet) out += *r.sheet + "!";
  out += shape(r.row) + "," + shape(r.col) + ")";
  if (r.spill) out += "#";
  return out;
}

// Items are joined without blanks and an empty list gives an empty string, which is why a call
// without arguments prints as SUM().
std::string shape_list(const std::vector<Expr>& items) {
  std::string out;
  for (std::size_t idx = 0; idx < items.size(); ++idx) {
    if (idx > 0) out += ",";
    out += shape(items[idx]);
  }
  return out;
}

std::string shape(const Expr& e) {
  // Both tables are indexed by the numeric value of the operator, so their order has to follow the
  // declarations of UnaryOperator and BinaryOperator. A reordered enum would print wrong names
  // without failing to compile.
  static const char* const kUnary[] = {"Plus", "Minus", "Percent"};
  static const char* const kBinary[] = {"Add", "Sub", "Mul", "Div", "Pow", "Concat",
                                        "Eq",  "Ne",  "Lt",  "Le",  "Gt",  "Ge"};
  if (auto* n = std::get_if<Expr::Number>(&e.node)) {
    std::string s = std::to_string(n->value);
    // to_string writes six decimals, so 1500 arrives as 1500.000000. Stripping zeros stops at the
    // point, leaving "1500.", and the next line drops the point; the zeros of 1500 itself are not
    // touched. In the same way 0.200000 becomes 0.2.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  }
  // Quotes inside the text are not doubled again, so the formula "a""b" is expected as "a"b" with
  // a single inner quote.
  if (auto* t = std::get_if<Expr::Text>(&e.node)) return "\"" + t->text + "\"";
  if (auto* b = std::get_if<Expr::Boolean>(&e.node)) return b->value ? "TRUE" : "FALSE";
  if (std::holds_alternative<Expr::Error>(e.node)) return expr_debug_text(e);
  if (auto* c = std::get_if<Expr::CellRef>(&e.node)) return shape(c->ref);
  if (auto* r = std::get_if<Expr::RangeRef>(&e.node)) {
    // The sheet of the range comes first and separately from that of its start cell, hence the
    // repeated Sheet1! in the expected text of Sheet1!A1:B2.
    return "range(" + (r->range.sheet ? *r->range.sheet + "!," : std::string()) +
           shape(r->range.start) + "," + shape(r->range.end) + ")";
  }
  if (auto* n = std::get_if<Expr::NamedRef>(&e.node)) return "name(" + n->text + ")";
  if (auto* f = std::get_if<Expr::FunctionCall>(&e.node)) {
    return f->name + "(" + shape_list(f->args) + ")";
  }
  if (auto* u = std::get_if<Expr::UnaryOp>(&e.node)) {
    return std::string(kUnary[static_cast<int>(u->op)]) + "(" + shape(*u->operand) + ")";
  }
  if (auto* b = std::get_if<Expr::BinaryOp>(&e.node)) {
    return std::string(kBinary[static_cast<int>(b->op)]) + "(" + shape(*b->left) + "," +
           shape(*b->right) + ")";
  }
  // An array is the remaining alternative. Should the node hold a kind not tested above, std::get
  // throws and the test fails instead of printing something misleading.
  const auto& array = std::get<Expr::Array>(e.node);
  std::string out = "{";
  for (std::size_t row = 0; row < array.rows.size(); ++row) {
    if (row > 0) out += ";";
    // Rows are separated by semicolons and may be of any length, so a dropped empty row, as in
    // {1;}, shows up as {1}.
    out += shape_list(array.rows[row]);
  }
  return out + "}";
}

TEST(ParseFormulaText, ReadsTheGrammar) {
  struct Case {
    const char* formula;
    const char* tree;
  };
  // Many rows come in pairs that differ in one detail and lead to different readings: R1 is a cell
  // in column 18 while RC1 is row-relative, TRUE is a boolean while TRUE() is a call, and #N/A is
  // a known error while #N/A! is not. A change to the order in which readings are tried should
  // show up here first.
  const Case cases[] = {
      // leading "=" and blanks
      {"=A1", "cell(r1,r1)"},
      {"A1", "cell(r1,r1)"},
      {"  =A1  ", "cell(r1,r1)"},
      {"\xe3\x80\x80=A1\xc2\xa0", "cell(r1,r1)"},  // Unicode spaces around
      {"(A1)", "cell(r1,r1)"},
      // precedence and grouping
      {"1+2*3", "Add(1,Mul(2,3))"},
      {"1-2-3", "Sub(Sub(1,2),3)"},
      {"2^3^2", "Pow(2,Pow(3,2))"},
      {"1<2=TRUE", "Eq(Lt(1,2),TRUE)"},
      {"-2^2", "Pow(Minus(2),2)"},
      {"2^-1", "Pow(2,Minus(1))"},
      {"-A1%", "Minus(Percent(cell(r1,r1)))"},
      {"1+2%", "Add(1,Percent(2))"},
      {"1 % %", "Percent(Percent(1))"},
      {"+-1", "Plus(Minus(1))"},
      {"\"a\"&1+2", "Concat(\"a\",Add(1,2))"},
      {"1<>2", "Ne(1,2)"},
      {"1<=2", "Le(1,2)"},
      {"1>=2", "Ge(1,2)"},
      {"1>2", "Gt(1,2)"},
      {"(1+2)*3", "Mul(Add(1,2),3)"},
      {"6/3/2", "Div(Div(6,3),2)"},
      // A1 cells and ranges
      {"$A$1:b2", "range(cell(a1,a1),cell(r2,r2))"},
      {"A$1", "cell(a1,r1)"},
      {"XFD1048576", "cell(r1048576,r16384)"},
      {"A0", "cell(r0,r1)"},
      {"A007", "cell(r7,r1)"},
      {"A1#", "cell(r1,r1)#"},
      {"A1 : B2", "range(cell(r1,r1),cell(r2,r2))"},
      {"Sheet1!A1:B2", "range(Sheet1!,cell(Sheet1!r1,r1),cell(r2,r2))"},
      // R1C1 against A1
      {"RC", "cell(r0,r0)"},
      {"rc", "cell(r0,r0)"},
      {"R[-1]C[2]", "cell(o-1,o2)"},
      {"R[ +3]C", "cell(o3,r0)"},
      {"R5C3", "cell(a5,a3)"},
      {"R1", "cell(r1,r18)"},
      {"RC1", "cell(r0,a1)"},
      {"Sheet1!R2C", "cell(Sheet1!a2,r0)"},
      {"ROUND(1,0)", "ROUND(1,0)"},
      {"ROW()", "ROW()"},
      // names, calls, sheet prefixes
      {"ATAN2(1,2)", "ATAN2(1,2)"},
      {"'It''s'!B3", "cell(It's!r3,r2)"},
      {"'My Sheet'!Total", "name(My Sheet!Total)"},
      {"Sheet1 ! A1", "cell(Sheet1!r1,r1)"},
      {"[Book1]Sheet1!A1", "cell([Book1]Sheet1!r1,r1)"},
      {"[1]!Name", "name([1]!Name)"},
      {"Sheet1!TRUE", "name(Sheet1!TRUE)"},
      {"true", "TRUE"},
      {"False", "FALSE"},
      {"TRUE()", "TRUE()"},
      {"Sheet1!SUM(1)", "Sheet1!SUM(1)"},
      {"_xlfn.XLOOKUP(1,A1:A3,B1:B3)",
       "_xlfn.XLOOKUP(1,range(cell(r1,r1),cell(r3,r1)),"
       "range(cell(r1,r2),cell(r3,r2)))"},
      {"S!\\Name", "name(S!\\Name)"},
      {"SUM (1)", "SUM(1)"},
      {"SUM(1,)", "SUM(1)"},
      {"SUM(1;2)", "SUM(1,2)"},
      {"SUM( )", "SUM()"},
      {"Table1 [[#Headers],[Qty]]", "name(Table1[[#Headers],[Qty]])"},
      {"S!T[x]", "name(S!T[x])"},
      {"TRUE[x]", "name(TRUE[x])"},
      // row ranges
      {"1:3", "name(1:3)"},
      {"1 : 03", "name(1:3)"},
      {"Data!1:3", "name(Data!1:3)"},
      {"SUM(1:1)", "SUM(name(1:1))"},
      // literals
      {"\"a\"\"b\"", "\"a\"b\""},
      {"\"\"", "\"\""},
      {"1.5e3", "1500"},
      {"1.", "1"},
      {"2E-1", "0.2"},
      {"#REF!", "Error(Ref)"},
      {"#ref!", "Error(Ref)"},
      {"#n/a", "Error(NA)"},
      {"#N/A!", "Error(Unknown(\"#N/A!\"))"},
      {"#getting_data", "Error(GettingData)"},
      {"#", "Error(Unknown(\"#\"))"},
      {"#FOO", "Error(Unknown(\"#FOO\"))"},
      // arrays
      {"{1,2;3,4}", "{1,2;3,4}"},
      {"{1;}", "{1}"},
      {"{1,}", "{1}"},
      {"{}", "{}"},
      {"{ 1 , A1 ; -2 }", "{1,cell(r1,r1);Minus(2)}"},
  };
  for (const Case& c : cases) {
    // The trace adds the formula to each failure message, since the line number alone is the same
    // for every row.
    SCOPED_TRACE(c.formula);
    auto e = parse_formula_text(c.formula);
    // A failed parse ends the test at once because there is no tree to print, whereas a wrong tree
    // is recorded and the loop goes on to the next row.
    ASSERT_TRUE(e.has_value()) << e.error().message() << " at " << e.error().position;
    EXPECT_EQ(shape(*e), c.tree);
  }
}

TEST(ParseFormulaText, ReadsHugeNumbersAsInfinityAndTinyOnesAsZero) {
  auto big = parse_formula_text("1e400");
  ASSERT_TRUE(big.has_value());
  // The debug text is used because shape rounds to six decimals and would print a tiny non-zero
  // value as 0, hiding the difference this test is about.
  EXPECT_EQ(expr_debug_text(*big), "Number(inf)");
  // No exponent is written here, so the size must come from the count of digits: 401 of them give
  // a magnitude of 400.
  auto long_big = parse_formula_text("1" + std::string(400, '0'));
  ASSERT_TRUE(long_big.has_value());
  EXPECT_EQ(expr_debug_text(*long_big), "Number(inf)");
  auto tiny = parse_formula_text("1e-400");
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(expr_debug_text(*tiny), "Number(0.0)");
  // The counterpart for small values: 400 zeros after the point put the first significant digit at
  // a magnitude of -401, again without an exponent.
  auto tiny_fraction = parse_formula_text("0." + std::string(400, '0') + "1");
  ASSERT_TRUE(tiny_fraction.has_value());
  EXPECT_EQ(expr_debug_text(*tiny_fraction), "Number(0.0)");
}

TEST(ParseFormulaText, ReportsErrorsWithTheirPositions) {
  using Kind = FormulaParseError::Kind;
  struct Case {
    std::string formula;
    Kind kind;
    std::size_t position;
    const char* message;
  };
  // Positions are byte offsets counted after trimming and after one leading "=". So "=(1" fails at
  // 2, the length of "(1", and the two-byte é in "(1é)" moves the position to 4. LOG10(100) stops
  // at 5 because LOG10 has three letters and digits and reads as a cell, leaving the parenthesis
  // as trailing text.
  const Case cases[] = {
      {"==A1", Kind::UnexpectedToken, 0, "unexpected token"},
      {"", Kind::UnexpectedToken, 0, "unexpected token"},
      {"=", Kind::UnexpectedToken, 0, "unexpected token"},
      {"  ", Kind::UnexpectedToken, 0, "unexpected token"},
      {"1+", Kind::UnexpectedToken, 2, "unexpected token"},
      {"SUM(,1)", Kind::UnexpectedToken, 4, "unexpected token"},
      {"SUM(1,,2)", Kind::UnexpectedToken, 6, "unexpected token"},
      {".5", Kind::UnexpectedToken, 0, "unexpected token"},
      {"\\Name", Kind::UnexpectedToken, 0, "unexpected token"},
      {")", Kind::UnexpectedToken, 0, "unexpected token"},
      {"=(1", Kind::ExpectedCloseParen, 2, "expected ')'"},
      {"=(1 x)", Kind::ExpectedCloseParen, 4, "expected ')'"},
      {"(1\xc3\xa9)", Kind::ExpectedCloseParen, 4, "expected ')'"},
      {"LOG10(100)", Kind::TrailingCharacters, 5, "trailing characters"},
      {"A1:B", Kind::TrailingCharacters, 3, "trailing characters"},
      {"A:C", Kind::TrailingCharacters, 1, "trailing characters"},
      {"1 2", Kind::TrailingCharacters, 2, "trailing characters"},
      {"A1 B1", Kind::TrailingCharacters, 3, "trailing characters"},
      {"'Sales' !B3", Kind::ExpectedIdentifier, 0, "expected identifier"},
      {"Sheet1!", Kind::ExpectedIdentifier, 7, "expected identifier"},
      {"$1:$2", Kind::ExpectedIdentifier, 0, "expected identifier"},
      {"\"abc", Kind::UnterminatedString, 4, "unterminated string literal"},
      {"{1 2}", Kind::ExpectedArraySeparator, 3, "expected ',', ';', or '}'"},
      {"{1", Kind::ExpectedArraySeparator, 2, "expected ',', ';', or '}'"},
      {"'abc", Kind::UnterminatedSheetName, 4, "unterminated sheet name"},
      {"1e", Kind::InvalidNumber, 2, "invalid number"},
      {"1e+", Kind::InvalidNumber, 3, "invalid number"},
      {"4294967296:1", Kind::InvalidNumber, 10, "invalid number"},
      {"A4294967296", Kind::InvalidRow, 11, "invalid row"},
      {"A1:B99999999999", Kind::InvalidRow, 15, "invalid row"},
      {"SUM(1 2)", Kind::ExpectedArgumentSeparator, 6, "expected ',' or ')'"},
      {"SUM(1", Kind::ExpectedArgumentSeparator, 5, "expected ',' or ')'"},
      {"T[[a]", Kind::UnterminatedStructuredReference, 5, "unterminated structured reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    auto e = parse_formula_text(c.formula);
    // The streamed text is evaluated only when the assertion fails. In that case a tree exists and
    // may be dereferenced.
    ASSERT_FALSE(e.has_value()) << expr_debug_text(*e);
    EXPECT_EQ(e.error().kind, c.kind);
    EXPECT_EQ(e.error().position, c.position);
    EXPECT_EQ(e.error().message(), c.message);
  }
}

// A tree deeper than the bound is refused, whether the parser recurses to
// build it (signs, calls, right-deep "^") or loops (left-deep "+"), and
// whether or not the nesting leaves nodes (parentheses).
TEST(ParseFormulaText, RefusesFormulasNestedTooDeeply) {
  // Each sum sign is folded by the infix loop, so this text gets deep without recursion and only
  // the depth stored in the nodes can stop it. The percent text below takes the same route.
  std::string left_deep = "1";
  for (int term = 0; term < 200000; ++term) left_deep += "+1";
  // Parentheses add no nodes, so only the count of open calls can refuse this one. Without that
  // count the parser would recurse 100000 levels.
  std::string parens = std::string(100000, '(') + "1" + std::string(100000, ')');
  std::string signs = std::string(100000, '-') + "1";
  std::string percents = "1" + std::string(100000, '%');
  std::string calls;
  for (int level = 0; level < 5000; ++level) calls += "F(";
  calls += "1" + std::string(5000, ')');
  std::string powers = "2";
  // "^" groups to the right, so each one opens another call for its right operand, unlike the "+"
  // chain above.
  for (int level = 0; level < 5000; ++level) powers += "^2";
  std::string arrays = std::string(5000, '{') + "1" + std::string(5000, '}');
  for (const std::string& formula : {left_deep, parens, signs, percents, calls, powers, arrays}) {
    // Only the first characters are traced, as the full texts run to hundreds of thousands of
    // bytes.
    SCOPED_TRACE(formula.substr(0, 12));
    auto e = parse_formula_text(formula);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().kind, FormulaParseError::Kind::NestedTooDeeply);
    EXPECT_EQ(e.error().message(), "formula nested too deeply");
  }
}

TEST(ParseFormulaText, AcceptsNestingUpToTheBound) {
  std::string chain = "1";
  // The first 1 has depth 1 and each of the kMaxFormulaDepth - 1 additions adds a level, so the
  // chain ends exactly at the bound. One more term in the second check goes over it.
  for (std::uint32_t term = 1; term < kMaxFormulaDepth; ++term) chain += "+1";
  EXPECT_TRUE(parse_formula_text(chain).has_value());
  EXPECT_FALSE(parse_formula_text(chain + "+1").has_value());
  // The outermost expression already uses one call of parse_expr_bp, so one parenthesis fewer than
  // the bound fills the count exactly. The tree itself is a single leaf, which keeps the depth of
  // the nodes out of this check.
  const std::size_t depth = kMaxFormulaDepth - 1;
  std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
  EXPECT_TRUE(parse_formula_text(parens).has_value());
}

}  // namespace
}  // namespace gridlark
