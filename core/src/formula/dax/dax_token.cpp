/*
 * Supplies the equality of number tokens and the debug text of any token, which the parser puts
 * into its error messages. dax_token_debug picks the text by token type and uses the two helpers
 * for numbers and operators.
 */
#include "core/src/formula/dax/dax_token.h"

#include <bit>

#include <fmt/format.h>

#include "core/src/model/common/overloaded.h"

namespace gridlark {
namespace {

// The shortest text that reads back as the same number, with ".0" on a
// whole number so that it reads as a float.
std::string number_debug(double value) {
  std::string text = fmt::format("{}", value);
  // Only digits and signs means a whole number: 1 becomes "1.0", while "0.25", "1e+300" and "inf"
  // contain other characters and stay.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Compares bit patterns, as the tree hash does: 0.0 and -0.0 differ, and a NaN equals one with the
// same bits.
bool DaxNumberToken::operator==(const DaxNumberToken& other) const {
  return std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(other.value);
}

std::string_view dax_binary_op_debug(DaxBinaryOp op) {
  // Indexed by the enumerator's value, so the order must follow DaxBinaryOp; Sub, for one, is 9.
  static constexpr std::array<std::string_view, 14> kNames = {"Or", "And", "Eq",  "Ne",  "Lt",  "Le",  "Gt",
                                                              "Ge", "Add", "Sub", "Mul", "Div", "Pow", "Concat"};
  return kNames[static_cast<std::size_t>(op)];
}

std::string dax_token_debug(const DaxToken& token) {
  // There is no catch-all arm, so a new token type does not compile until it gets a text here.
  return std::visit(
      Overloaded{
          [](const DaxIdentToken& t) { return fmt::format("Ident({:?})", t.text); },
          [](const DaxBracketToken& t) { return fmt::format("BracketIdent({:?})", t.text); },
          [](const DaxStringToken& t) { return fmt::format("StringLiteral({:?})", t.text); },
          [](const DaxNumberToken& t) { return fmt::format("Number({})", number_debug(t.value)); },
          [](const DaxOperatorToken& t) { return fmt::format("Operator({})", dax_binary_op_debug(t.op)); },
          [](const DaxPlusToken&) { return std::string("Plus"); },
          [](const DaxMinusToken&) { return std::string("Minus"); },
          [](const DaxLParenToken&) { return std::string("LParen"); },
          [](const DaxRParenToken&) { return std::string("RParen"); },
          [](const DaxCommaToken&) { return std::string("Comma"); },
          [](const DaxEndToken&) { return std::string("End"); },
      },
      token);
}

}  // namespace gridlark
