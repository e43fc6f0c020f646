// The tokens of a DAX expression and the binary operators they carry, with
// the debug texts that parse errors quote.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace gridlark {

// The position is the operator's index, written into the hash.
enum class DaxBinaryOp : std::uint8_t {
  Or, And, Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, Pow, Concat,
};

enum class DaxUnaryOp : std::uint8_t { Plus, Minus, Not };

// Binding power by operator index: Concat (4) binds tighter than the
// comparisons and looser than Add and Sub.
inline constexpr std::array<std::uint8_t, 14> kDaxBindingPower = {1, 2, 3, 3, 3, 3, 3, 3, 5, 5, 6, 6, 7, 4};

struct DaxIdentToken {
  std::string text;  // lower-cased
  bool operator==(const DaxIdentToken&) const = default;
};
struct DaxBracketToken {
  std::string text;  // lower-cased
  bool operator==(const DaxBracketToken&) const = default;
};
struct DaxStringToken {
  std::string text;  // as written
  bool operator==(const DaxStringToken&) const = default;
};
struct DaxNumberToken {
  double value = 0;
  // Numbers are equal by their bit patterns.
  bool operator==(const DaxNumberToken& other) const;
};
struct DaxOperatorToken {
  DaxBinaryOp op = DaxBinaryOp::Or;
  bool operator==(const DaxOperatorToken&) const = default;
};
struct DaxPlusToken {
  bool operator==(const DaxPlusToken&) const = default;
};
struct DaxMinusToken {
  bool operator==(const DaxMinusToken&) const = default;
};
struct DaxLParenToken {
  bool operator==(const DaxLParenToken&) const = default;
};
struct DaxRParenToken {
  bool operator==(const DaxRParenToken&) const = default;
};
struct DaxCommaToken {
  bool operator==(const DaxCommaToken&) const = default;
};
struct DaxEndToken {
  bool operator==(const DaxEndToken&) const = default;
};

using DaxToken = std::variant<DaxIdentToken, DaxBracketToken, DaxStringToken, DaxNumberToken, DaxOperatorToken,
                              DaxPlusToken, DaxMinusToken, DaxLParenToken, DaxRParenToken, DaxCommaToken,
                              DaxEndToken>;

// "Or", "And", ... "Concat".
std::string_view dax_binary_op_debug(DaxBinaryOp op);

// The variant name, with its payload in parentheses where it has one:
// RParen, Operator(Eq), Ident("x"), Number(1.0).
std::string dax_token_debug(const DaxToken& token);

}  // namespace gridlark
