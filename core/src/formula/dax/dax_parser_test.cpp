/*
 * Tests parse_dax from outside: pairs of texts that must hash alike or apart, hashes compared with
 * XXH64 over bytes laid out by hand, exact error messages, and nesting on both sides of the depth
 * bound. The last test covers the token texts that those messages contain.
 */
#include "core/src/formula/dax/dax_parser.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <string>

#include "core/src/formula/dax/dax_token.h"

namespace gridlark {
namespace {

// A refused text fails the test with its message and yields 0, so that the remaining pairs are
// still compared.
std::uint64_t hash_of(std::string_view text) {
  std::expected<std::uint64_t, std::string> hash = parse_dax(text);
  EXPECT_TRUE(hash) << text << ": " << (hash ? "" : hash.error());
  return hash.value_or(0);
}

// A text that parses gives "(parsed)", which matches no expected message and so shows up as a
// mismatch.
std::string error_of(std::string_view text) {
  std::expected<std::uint64_t, std::string> hash = parse_dax(text);
  return hash ? "(parsed)" : hash.error();
}

TEST(DaxParser, LayoutCaseAndNumberSpellingDoNotChangeTheHash) {
  // Besides layout, the rows fix how operators group and where comments begin: "1--2" equals "1"
  // because two minus signs start a comment, and "a//b" equals "a" likewise.
  const std::pair<std::string_view, std::string_view> alike[] = {
      {"SUM ( Sales[Amount] )", "sum(sales[amount])"},
      {"1", "1.00"},
      {"1", "1."},
      {"0.5", ".5"},
      {"1000", "1.e3"},
      {"a+b", "(a)+(b)"},
      {"a + /* note */ b -- tail", "a\n+\r\nb // other"},
      {"'Sales'[Amount]", "Sales[Amount]"},
      {"1 + 2 * 3", "1 + (2 * 3)"},
      {"2 ^ 3 ^ 2", "2 ^ (3 ^ 2)"},
      {"-2 ^ 2", "(-2) ^ 2"},
      {"a - b - c", "(a - b) - c"},
      {"\"x\" & 1 + 2", "\"x\" & (1 + 2)"},
      {"a = b && c", "(a = b) && c"},
      {"a || b && c", "a || (b && c)"},
      {"NOT a = b", "(NOT a) = b"},
      {"NOT(x)", "not x"},
      {"1--2", "1"},
      {"a//b", "a"},
      {"Var x = 1 VAR y = 2 Return x + y", "var x = 1 var y = 2 return (x + y)"},
      {"[It's]", "[IT'S]"},
      {"'a''b'[c]]d]", "'A''B'[C]]D]"},
      {"\u00A0x\u2003", "x"},
  };
  for (const auto& [one, other] : alike) EXPECT_EQ(hash_of(one), hash_of(other)) << one << " vs " << other;
  // Letter case counts inside string literals, and variable names count too. The same word under
  // another node kind must also differ: x is a TableRef, [x] a MeasureRef, and f() a Call where f
  // is a TableRef.
  const std::pair<std::string_view, std::string_view> different[] = {
      {"\"ABC\"", "\"abc\""},
      {"a - b - c", "a - (b - c)"},
      {"x", "[x]"},
      {"TRUE", "\"TRUE\""},
      {"f()", "f"},
      {"VAR x = 1 RETURN x", "VAR y = 1 RETURN y"},
      {"-x", "+x"},
  };
  for (const auto& [one, other] : different) EXPECT_NE(hash_of(one), hash_of(other)) << one << " vs " << other;
  // Past the largest double is infinity, a value like any other.
  EXPECT_EQ(hash_of("1e400"), hash_of("1e500"));
  EXPECT_NE(hash_of("1e400"), hash_of("1e300"));
}

// Repeats the byte order of the parser's hasher, lowest byte first, without sharing its code.
void put_u64(std::string& bytes, std::uint64_t value) {
  for (int index = 0; index < 8; ++index) bytes.push_back(static_cast<char>(value >> (8 * index)));
}

// Fixes the byte layout itself: reordering DaxExprKind or DaxBinaryOp changes the tags and so the
// hashes, which the pair tests would not notice.
TEST(DaxParser, HashIsTheXxh64OfTheTreeBytes) {
  // Call "f" with one argument, the number one: tag 6, the name and 0xFF,
  // the argument count, then tag 0 and the float's bit pattern.
  std::string bytes;
  put_u64(bytes, 6);
  bytes += "f\xFF";
  put_u64(bytes, 1);
  put_u64(bytes, 0);
  put_u64(bytes, 0x3FF0000000000000u);
  EXPECT_EQ(hash_of("F(1)"), XXH64(bytes.data(), bytes.size(), 0));
  // Binary Sub (index 9) of two measure references.
  bytes.clear();
  // Tag 8 is Binary, and each operand follows with tag 4, MeasureRef. No operand count is written,
  // unlike for the call above.
  put_u64(bytes, 8);
  put_u64(bytes, 9);
  put_u64(bytes, 4);
  bytes += "a\xFF";
  put_u64(bytes, 4);
  bytes += "b\xFF";
  EXPECT_EQ(hash_of("[A] - [B]"), XXH64(bytes.data(), bytes.size(), 0));
}

// Messages are compared whole. In "a == b" the first sign is taken as the operator, so the second
// stands where an operand is due and is the one named.
TEST(DaxParser, RefusedTextsGiveTheirMessages) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"VAR x = 1 x", "expected VAR or RETURN"},
      {"VAR 1 = 2 RETURN 1", "expected identifier after VAR, got Number(1.0)"},
      {"VAR x 1 RETURN x", "expected Operator(Eq), got Number(1.0)"},
      {"(1", "expected RParen, got End"},
      {"f(a,)", "unexpected token RParen"},
      {"f(a b)", "expected ',' or ')' in call"},
      {"TRUE()", "unexpected trailing tokens"},
      {"a == b", "unexpected token Operator(Eq)"},
      {"a | b", "unexpected '|'"},
      {"a + {1}", "unexpected character '{'"},
      {"a.b + .c", "unexpected character '.'"},
      {"é", "unexpected character 'é'"},
      {"1e", "invalid number literal '1e'"},
      {"1e+", "invalid number literal '1e+'"},
      {"", "unexpected token End"},
      {" \t\n", "unexpected token End"},
      {"/* open", "unexpected token End"},
      {"\"open", "unterminated string literal"},
      {"'open", "unterminated quoted identifier"},
      {"[open", "unterminated bracket identifier"},
      {"[x] ]", "unexpected character ']'"},
      {"f(\"a\" 1)", "expected ',' or ')' in call"},
      {"VAR \"s\" = 1 RETURN 1", "expected identifier after VAR, got StringLiteral(\"s\")"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
  // Tokenizing comes first: a bad character after a parse fault still wins.
  EXPECT_EQ(error_of("a == b {"), "unexpected character '{'");
}

TEST(DaxParser, NestingPastTheBoundIsRefusedNotOverflowed) {
  // 254 parentheses use 255 levels, one for the outer call and one for each parenthesis, which is
  // within the bound of 256.
  EXPECT_TRUE(parse_dax(std::string(kMaxDaxDepth - 2, '(') + "1" + std::string(kMaxDaxDepth - 2, ')')));
  EXPECT_EQ(error_of(std::string(100000, '(') + "1" + std::string(100000, ')')), "expression nested too deep");
  // A flat chain has to be refused as well, since each operator adds a level to the tree.
  std::string terms = "1";
  for (int term = 1; term < 300000; ++term) terms += "+1";
  EXPECT_EQ(error_of(terms), "expression nested too deep");
  std::string chain = "1";
  // 199 operators, the outer call and the call for the last operand reach level 201, which is
  // still allowed.
  for (int term = 1; term < 200; ++term) chain += "+1";
  EXPECT_TRUE(parse_dax(chain));
  EXPECT_EQ(error_of(std::string(100000, '-') + "1"), "unexpected token End");  // a line comment
  // Plus signs are used because minus signs in a row would read as a comment; each sign nests
  // another operand call.
  std::string signs;
  for (int sign = 0; sign < 100000; ++sign) signs += "+ ";
  EXPECT_EQ(error_of(signs + "1"), "expression nested too deep");
}

TEST(DaxToken, DebugTexts) {
  EXPECT_EQ(dax_token_debug(DaxRParenToken{}), "RParen");
  EXPECT_EQ(dax_token_debug(DaxOperatorToken{DaxBinaryOp::Concat}), "Operator(Concat)");
  EXPECT_EQ(dax_token_debug(DaxIdentToken{"x\"y"}), "Ident(\"x\\\"y\")");
  EXPECT_EQ(dax_token_debug(DaxNumberToken{1.0}), "Number(1.0)");
  EXPECT_EQ(dax_token_debug(DaxNumberToken{0.25}), "Number(0.25)");
}

}  // namespace
}  // namespace gridlark
