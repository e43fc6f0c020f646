// The M lexer: the text of one query expression into tokens, with the
// partner of every bracket so the parser can test "this bracket is closed by
// the last token of the slice" in constant time.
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
  UnbalancedBrackets = 3,   // also: nesting or a tree deeper than kMaxMDepth
  InvalidLetBinding = 4,
  LetWithoutIn = 5,
};

inline constexpr std::uint32_t kNoPartner = UINT32_MAX;

// A token as the parser reads it: an MToken whose text is a view, into the
// lexed text or into the list's own store where a doubled quote had to be
// resolved. A text holds millions of tokens; these take no allocation and
// little more than half an MToken's bytes.
struct MLexedToken {
  std::string_view text;  // as MToken::text
  char32_t symbol = 0;
  MTokenKind kind = MTokenKind::Symbol;
};

struct MTokenList {
  std::vector<MLexedToken> tokens;
  // For "(", "[", "{" and their closers, the index of the other one;
  // kNoPartner for every other token.
  std::vector<std::uint32_t> partner;
  // The resolved texts the tokens view; a deque, so that they stay put.
  std::deque<std::string> resolved;
};

// Errors: UnclosedText, UnclosedComment, UnbalancedBrackets (a closer
// without its opener, an opener left open, or more than kMaxMDepth brackets
// open at once), NoTokens. The tokens view `text`, which must outlive them.
// Example: lex_m("Table.SelectRows") gives Identifier, Symbol ".", Identifier.
[[nodiscard]] std::expected<MTokenList, MParseError> lex_m(std::string_view text);

}  // namespace gridlark
