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
// is built: a token is therefore two words. It keeps where its text starts
// and how long it is (into the lexed text, or into the list's own store
// where a doubled quote had to be resolved), its kind, and for a bracket the
// index of the other one, so the parser can test "this bracket is closed by
// the last token of the slice" in constant time.
class MLexedToken {
 public:
  // Tokens a list may hold; lex_m refuses a text of more.
  static constexpr std::uint32_t kMaxTokens = (1u << 28) - 1;
  static constexpr std::uint32_t kNoPartner = kMaxTokens;

  // `spelling` is the token's own text: for a Symbol the bytes of its one
  // character, for a keyword none.
  MLexedToken(MTokenKind kind, std::string_view spelling)
      : data_(spelling.data()),
        size_(static_cast<std::uint32_t>(spelling.size())),
        partner_and_kind_(kNoPartner << 4 | static_cast<std::uint32_t>(kind)) {}

  MTokenKind kind() const { return static_cast<MTokenKind>(partner_and_kind_ & 0xF); }
  // As MToken::text: empty for symbols and keywords.
  std::string_view text() const {
    return kind() == MTokenKind::Symbol ? std::string_view() : std::string_view(data_, size_);
  }
  // As MToken::symbol: the character of a Symbol, 0 for every other kind.
  char32_t symbol() const {
    if (kind() != MTokenKind::Symbol) return 0;
    return size_ == 1 && static_cast<unsigned char>(*data_) < 0x80 ? static_cast<unsigned char>(*data_)
                                                                   : decoded_symbol();
  }
  // Whether this is the Symbol `ascii`, without decoding it.
  bool is_symbol(char ascii) const {
    return kind() == MTokenKind::Symbol && size_ == 1 && *data_ == ascii;
  }
  // For "(", "[", "{" and their closers, the index of the other one;
  // kNoPartner for every other token.
  std::uint32_t partner() const { return partner_and_kind_ >> 4; }
  void set_partner(std::uint32_t index) { partner_and_kind_ = index << 4 | (partner_and_kind_ & 0xF); }

 private:
  char32_t decoded_symbol() const;

  const char* data_;
  std::uint32_t size_;
  std::uint32_t partner_and_kind_;
};

static_assert(sizeof(MLexedToken) == 16);

struct MTokenList {
  std::vector<MLexedToken> tokens;
  // The resolved texts the tokens view; a deque, so that they stay put.
  std::deque<std::string> resolved;
};

// Errors: UnclosedText, UnclosedComment, UnbalancedBrackets (a closer
// without its opener, an opener left open, more than kMaxMDepth brackets
// open at once, or a text of more than MLexedToken::kMaxTokens tokens or
// 4 GiB), NoTokens. The tokens view `text`, which must outlive them.
// Example: lex_m("Table.SelectRows") gives Identifier, Symbol ".", Identifier.
[[nodiscard]] std::expected<MTokenList, MParseError> lex_m(std::string_view text);

}  // namespace gridlark
