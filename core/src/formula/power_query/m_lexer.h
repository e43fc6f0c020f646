// The M lexer: the text of one query expression into tokens, with the
// partner of every bracket.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/formula/power_query/m_ast.h"

namespace gridlark {

// Why a text does not parse; the numbers are fixed. Every caller treats all
// kinds alike.
enum class MParseError : std::uint8_t {
  NoTokens = 0,             // empty, or only white space and comments
  UnclosedText = 1,         // a text literal or quoted identifier
  UnclosedComment = 2,      // a block comment
  UnbalancedBrackets = 3,   // also: nesting or a tree deeper than kMaxMDepth, too many tokens
  InvalidLetBinding = 4,
  LetWithoutIn = 5,
};

// A text holds millions of tokens, and the whole list lives while the tree
// is built: a token is therefore three words of 32 bits. It keeps where its
// text starts (in the lexed text, or in the list's own store where a doubled
// quote had to be resolved), its kind, and one field: for a bracket the index
// of the other one, so the parser can test "this bracket is closed by the
// last token of the slice" in constant time; for every other token the length
// of its text, which a bracket does not need (it is one byte).
class [[gnu::packed, gnu::aligned(4)]] MLexedToken {
 public:
  // Tokens a list may hold, and the longest token text; lex_m refuses a text
  // of more.
  static constexpr std::uint32_t kMaxTokens = (1u << 28) - 1;
  static constexpr std::uint32_t kMaxSize = (1u << 28) - 1;
  static constexpr std::uint32_t kNoPartner = kMaxTokens;

  // `spelling` is the token's own text: for a Symbol the bytes of its one
  // character, for a keyword none; at most kMaxSize bytes.
  MLexedToken(MTokenKind kind, std::string_view spelling) : data_(spelling.data()) {
    const bool bracket = kind == MTokenKind::Symbol && spelling.size() == 1 && is_bracket(spelling.front());
    field_and_code_ = bracket ? kNoPartner << 4 | kBracketCode
                              : static_cast<std::uint32_t>(spelling.size()) << 4 | static_cast<std::uint32_t>(kind);
  }

  MTokenKind kind() const {
    const std::uint32_t code = field_and_code_ & 0xF;
    return code == kBracketCode ? MTokenKind::Symbol : static_cast<MTokenKind>(code);
  }
  // As MToken::text: empty for symbols and keywords.
  std::string_view text() const {
    return kind() == MTokenKind::Symbol ? std::string_view() : std::string_view(data_, field_and_code_ >> 4);
  }
  // As MToken::symbol: the character of a Symbol, 0 for every other kind.
  char32_t symbol() const {
    if (kind() != MTokenKind::Symbol) return 0;
    return static_cast<unsigned char>(*data_) < 0x80 ? static_cast<unsigned char>(*data_) : decoded_symbol();
  }
  // Whether this is the Symbol `ascii`, without decoding it: a character
  // whose first byte is ASCII is that one byte.
  bool is_symbol(char ascii) const { return kind() == MTokenKind::Symbol && *data_ == ascii; }
  // For "(", "[", "{" and their closers, the index of the other one;
  // kNoPartner for every other token.
  std::uint32_t partner() const {
    return (field_and_code_ & 0xF) == kBracketCode ? field_and_code_ >> 4 : kNoPartner;
  }
  // For brackets only.
  void set_partner(std::uint32_t index) { field_and_code_ = index << 4 | kBracketCode; }

 private:
  // The kinds take 0 to 9; a bracket is a Symbol whose field is its partner.
  static constexpr std::uint32_t kBracketCode = 15;

  static bool is_bracket(char ch) {
    return ch == '(' || ch == ')' || ch == '[' || ch == ']' || ch == '{' || ch == '}';
  }
  char32_t decoded_symbol() const;

  const char* data_;
  std::uint32_t field_and_code_;
};

static_assert(sizeof(MLexedToken) == 12);

struct MTokenList {
  std::vector<MLexedToken> tokens;
  // The resolved texts the tokens view; a deque, so that they stay put.
  std::deque<std::string> resolved;
};

// Errors: UnclosedText, UnclosedComment, UnbalancedBrackets (a closer
// without its opener, an opener left open, more than kMaxMDepth brackets
// open at once, or a text of more than MLexedToken::kMaxTokens tokens, of a
// token longer than MLexedToken::kMaxSize or of more than 4 GiB), NoTokens. The tokens view `text`, which must outlive them.
// Example: lex_m("Table.SelectRows") gives Identifier, Symbol ".", Identifier.
[[nodiscard]] std::expected<MTokenList, MParseError> lex_m(std::string_view text);

}  // namespace gridlark
