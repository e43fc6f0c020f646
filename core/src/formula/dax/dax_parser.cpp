/*
 * Computes the hash of a DAX expression in three steps: the whole text is split into tokens,
 * Parser builds a DaxExpr tree by recursive descent, and hash_dax_expr feeds that tree in preorder
 * to an XXH64 state. Inside the parser, parse_dax_binary handles operators and calls
 * parse_dax_primary for operands, which calls back for parentheses, arguments, signs and variable
 * values. The methods share the token position and a depth counter, and a fault at any step comes
 * back as a message in place of the hash.
 */
#include "core/src/formula/dax/dax_parser.h"

#include <bit>
#include <utility>
#include <vector>

#include <fmt/format.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/formula/dax/dax_expr.h"
#include "core/src/formula/dax/dax_token.h"
#include "core/src/formula/dax/dax_tokenizer.h"

namespace gridlark {
namespace {

using Parsed = std::expected<DaxExpr, std::string>;

// The least power an operator needs to be pulled into the operand of a sign or NOT. No binary
// operator is meant to reach it, not even the power operator: -2 ^ 2 reads as (-2) ^ 2.
constexpr std::uint8_t kUnaryPower = 8;

DaxExpr leaf(DaxExprKind kind, std::string text = {}) {
  DaxExpr expr;
  expr.kind = kind;
  expr.text = std::move(text);
  return expr;
}

DaxExpr unary(DaxUnaryOp op, DaxExpr operand) {
  DaxExpr expr = leaf(DaxExprKind::Unary);
  expr.op = static_cast<std::uint8_t>(op);
  expr.children.push_back(std::move(operand));
  return expr;
}

const DaxIdentToken* as_ident(const DaxToken& token) { return std::get_if<DaxIdentToken>(&token); }

bool is_ident(const DaxToken& token, std::string_view text) {
  const DaxIdentToken* ident = as_ident(token);
  return ident != nullptr && ident->text == text;
}

// Reads one token list once, front to back. The list must not be empty and must end with the end
// token, since peek and take stop at the last element and parse accepts only if that token is
// reached.
class Parser {
 public:
  explicit Parser(std::vector<DaxToken> tokens) : tokens_(std::move(tokens)) {}

  // One expression must use up the text. In "TRUE()" the word alone is a complete Bool, so the
  // parenthesis left over gives the trailing tokens error.
  Parsed parse() {
    Parsed expr = parse_dax_binary(0);
    if (!expr) return expr;
    if (!std::holds_alternative<DaxEndToken>(peek())) return std::unexpected(std::string("unexpected trailing tokens"));
    return expr;
  }

 private:
  // The position is held at the last token, so reading at the end keeps giving it. With an empty
  // list, size() - 1 would wrap around.
  const DaxToken& peek(std::size_t ahead = 0) const {
    return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
  }
  // The reference stays valid after the position moves, because tokens_ does not change during
  // parsing. The last token can be taken repeatedly without moving on.
  const DaxToken& take() {
    const DaxToken& token = peek();
    if (at_ + 1 < tokens_.size()) ++at_;
    return token;
  }

  std::expected<void, std::string> deeper() {
    if (++depth_ > kMaxDaxDepth) return std::unexpected(std::string("expression nested too deep"));
    return {};
  }

  // Precedence climbing from `min_power`. Each call and each operator node
  // it builds counts one level of depth, given back when the call returns.
  Parsed parse_dax_binary(std::uint8_t min_power) {
    // The destructor puts the depth back on every way out, errors included, so that sibling
    // expressions do not add up.
    const std::size_t entry = depth_;
    struct Restore {
      std::size_t& depth;
      std::size_t value;
      ~Restore() { depth = value; }
    } restore{depth_, entry};
    if (auto nested = deeper(); !nested) return std::unexpected(std::move(nested.error()));
    Parsed left = parse_dax_primary();
    if (!left) return left;
    while (true) {
      DaxBinaryOp op;
      const DaxToken& token = peek();
      if (const auto* oper = std::get_if<DaxOperatorToken>(&token)) {
        op = oper->op;
      } else if (std::holds_alternative<DaxPlusToken>(token)) {
        op = DaxBinaryOp::Add;
      } else if (std::holds_alternative<DaxMinusToken>(token)) {
        op = DaxBinaryOp::Sub;
      } else {
        // Any other token ends the expression and stays unread for the caller, which is how a
        // closing parenthesis, a comma, VAR or RETURN stops it.
        return left;
      }
      const std::uint8_t power = kDaxBindingPower[static_cast<std::size_t>(op)];
      // A weaker operator is left untaken for an outer call, which holds a lower minimum.
      if (power < min_power) return left;
      take();
      // A chain such as 1+1+1 is built by this loop without deeper parse calls, yet its tree leans
      // left and gains a level per operator. Counting each one bounds the recursion that later
      // hashes and frees the tree.
      if (auto nested = deeper(); !nested) return std::unexpected(std::move(nested.error()));
      // One more than the operator's own power makes equal operators group to the left: in a - b -
      // c the right side stops at the second minus, giving (a - b) - c. The power operator passes
      // its own power, so 2 ^ 3 ^ 2 becomes 2 ^ (3 ^ 2).
      Parsed right = parse_dax_binary(op == DaxBinaryOp::Pow ? power : static_cast<std::uint8_t>(power + 1));
      if (!right) return right;
      DaxExpr binary = leaf(DaxExprKind::Binary);
      binary.op = static_cast<std::uint8_t>(op);
      binary.children.push_back(std::move(*left));
      binary.children.push_back(std::move(*right));
      left = std::move(binary);
    }
  }

  Parsed parse_dax_primary() {
    const DaxToken& token = take();
    if (const DaxIdentToken* ident = as_ident(token)) {
      if (ident->text == "false" || ident->text == "true") {
        DaxExpr expr = leaf(DaxExprKind::Bool);
        expr.flag = ident->text == "true";
        return expr;
      }
      if (ident->text == "var") return parse_var_block();
      // Tested before the call form below, so that NOT(x) gives the same Unary node as NOT x and
      // not a Call.
      if (ident->text == "not") return parse_operand(DaxUnaryOp::Not);
      if (const auto* column = std::get_if<DaxBracketToken>(&peek())) {
        DaxExpr expr = leaf(DaxExprKind::ColumnRef, ident->text);
        expr.column = column->text;
        take();
        return expr;
      }
      if (std::holds_alternative<DaxLParenToken>(peek())) return parse_call(ident->text);
      return leaf(DaxExprKind::TableRef, ident->text);
    }
    if (const auto* bracket = std::get_if<DaxBracketToken>(&token)) return leaf(DaxExprKind::MeasureRef, bracket->text);
    if (const auto* literal = std::get_if<DaxStringToken>(&token)) return leaf(DaxExprKind::String, literal->text);
    if (const auto* number = std::get_if<DaxNumberToken>(&token)) {
      DaxExpr expr = leaf(DaxExprKind::Number);
      expr.number = number->value;
      return expr;
    }
    if (std::holds_alternative<DaxPlusToken>(token)) return parse_operand(DaxUnaryOp::Plus);
    if (std::holds_alternative<DaxMinusToken>(token)) return parse_operand(DaxUnaryOp::Minus);
    // The inner tree is returned as it is, with no node for the parentheses, so redundant ones
    // leave no trace in the hash.
    if (std::holds_alternative<DaxLParenToken>(token)) {
      Parsed inner = parse_dax_binary(0);
      if (!inner) return inner;
      if (auto closed = expect_dax_token(DaxRParenToken{}); !closed) return std::unexpected(std::move(closed.error()));
      return inner;
    }
    return std::unexpected(fmt::format("unexpected token {}", dax_token_debug(token)));
  }

  Parsed parse_operand(DaxUnaryOp op) {
    Parsed operand = parse_dax_binary(kUnaryPower);
    if (!operand) return operand;
    return unary(op, std::move(*operand));
  }

  // After the name; the next token is the opening parenthesis.
  Parsed parse_call(const std::string& name) {
    take();
    DaxExpr call = leaf(DaxExprKind::Call, name);
    if (std::holds_alternative<DaxRParenToken>(peek())) {
      take();
      return call;
    }
    // After a comma an argument is required: in "f(a,)" the closing parenthesis reaches
    // parse_dax_primary and is refused there.
    while (true) {
      Parsed argument = parse_dax_binary(0);
      if (!argument) return argument;
      call.children.push_back(std::move(*argument));
      const DaxToken& next = take();
      if (std::holds_alternative<DaxRParenToken>(next)) return call;
      if (!std::holds_alternative<DaxCommaToken>(next)) return std::unexpected(std::string("expected ',' or ')' in call"));
    }
  }

  // After `var`.
  Parsed parse_var_block() {
    // On success children holds one more entry than names, the body being last; hash_dax_expr
    // relies on this.
    DaxExpr block = leaf(DaxExprKind::VarBlock);
    while (true) {
      const DaxToken& name = take();
      const DaxIdentToken* ident = as_ident(name);
      if (ident == nullptr) return std::unexpected(fmt::format("expected identifier after VAR, got {}", dax_token_debug(name)));
      block.names.push_back(ident->text);
      if (auto eq = expect_dax_token(DaxOperatorToken{DaxBinaryOp::Eq}); !eq) return std::unexpected(std::move(eq.error()));
      Parsed value = parse_dax_binary(0);
      if (!value) return value;
      block.children.push_back(std::move(*value));
      if (is_ident(peek(), "var")) {
        take();
        continue;
      }
      if (!is_ident(peek(), "return")) return std::unexpected(std::string("expected VAR or RETURN"));
      take();
      Parsed body = parse_dax_binary(0);
      if (!body) return body;
      block.children.push_back(std::move(*body));
      return block;
    }
  }

  // Takes the token only when it matches; otherwise the position stays and the message names the
  // token found.
  std::expected<void, std::string> expect_dax_token(const DaxToken& expected) {
    if (peek() == expected) {
      take();
      return {};
    }
    return std::unexpected(fmt::format("expected {}, got {}", dax_token_debug(expected), dax_token_debug(peek())));
  }

  std::vector<DaxToken> tokens_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
};

class Hasher {
 public:
  Hasher() { XXH64_reset(&state_, 0); }
  // The bytes are written lowest first by shifting, so the hash does not depend on the machine's
  // byte order.
  void number(std::uint64_t value) {
    unsigned char bytes[8];
    for (int index = 0; index < 8; ++index) bytes[index] = static_cast<unsigned char>(value >> (8 * index));
    XXH64_update(&state_, bytes, sizeof(bytes));
  }
  // The end byte 0xFF cannot occur in UTF-8, so the pairs "ab", "c" and "a", "bc" give different
  // bytes.
  void text(std::string_view value) {
    XXH64_update(&state_, value.data(), value.size());
    const unsigned char end = 0xFF;
    XXH64_update(&state_, &end, 1);
  }
  void byte(unsigned char value) { XXH64_update(&state_, &value, 1); }
  std::uint64_t digest() const { return XXH64_digest(&state_); }

 private:
  XXH64_state_t state_;
};

void hash_dax_expr(const DaxExpr& expr, Hasher& hasher) {
  hasher.number(static_cast<std::uint64_t>(expr.kind));
  switch (expr.kind) {
    case DaxExprKind::Number:
      hasher.number(std::bit_cast<std::uint64_t>(expr.number));
      return;
    case DaxExprKind::String:
    case DaxExprKind::TableRef:
    case DaxExprKind::MeasureRef:
      hasher.text(expr.text);
      return;
    case DaxExprKind::Bool:
      hasher.byte(expr.flag ? 1 : 0);
      return;
    case DaxExprKind::ColumnRef:
      hasher.text(expr.text);
      hasher.text(expr.column);
      return;
    case DaxExprKind::Call:
      hasher.text(expr.text);
      // Without the count, f(g(a), b) and f(g(a, b)) would feed the same bytes. Unary and Binary
      // need none, as their kind fixes the number of operands.
      hasher.number(expr.children.size());
      for (const DaxExpr& argument : expr.children) hash_dax_expr(argument, hasher);
      return;
    case DaxExprKind::Unary:
    case DaxExprKind::Binary:
      hasher.number(expr.op);
      for (const DaxExpr& operand : expr.children) hash_dax_expr(operand, hasher);
      return;
    case DaxExprKind::VarBlock:
      hasher.number(expr.names.size());
      for (std::size_t binding = 0; binding < expr.names.size(); ++binding) {
        hasher.text(expr.names[binding]);
        hash_dax_expr(expr.children[binding], hasher);
      }
      hash_dax_expr(expr.children.back(), hasher);
      return;
  }
}

}  // namespace

// Tokenizing finishes before parsing starts, so a tokenizer message wins over a parse fault
// earlier in the text. The tree owns its strings and can outlive the temporary Parser.
std::expected<std::uint64_t, std::string> parse_dax(std::string_view text) {
  std::expected<std::vector<DaxToken>, std::string> tokens = tokenize_dax(text);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  Parsed tree = Parser(std::move(*tokens)).parse();
  if (!tree) return std::unexpected(std::move(tree.error()));
  Hasher hasher;
  hash_dax_expr(*tree, hasher);
  return hasher.digest();
}

}  // namespace gridlark
