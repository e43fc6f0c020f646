// The M lexer: the text of one query expression into tokens, with the
// partner of every bracket.
#pragma once

#include <cstdint>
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

// Where the texts of a list's tokens start: the lexed text, and the list's
// own store of texts in which a doubled quote had to be resolved.
struct MTokenTexts {
  const char* lexed = nullptr;
  const char* resolved = nullptr;
};

// A text holds millions of tokens, and the whole list lives while the tree
// is built: a token is therefore two words of 32 bits. It keeps its kind and
// two fields. For an identifier, text or number: where its text starts (in
// the lexed text, or in the list's store where a doubled quote had to be
// resolved) and its length, so the text is read through the list's
// MTokenTexts. For a symbol: its character, and for a bracket the index of
// the other one, so the parser can test "this bracket is closed by the last
// token of the slice" in constant time. A keyword keeps neither.
class MLexedToken {
 public:
  // Tokens a list may hold, and the longest token text; lex_m refuses a text
  // of more.
  static constexpr std::uint32_t kMaxTokens = (1u << 28) - 1;
  static constexpr std::uint32_t kMaxSize = (1u << 28) - 1;
  static constexpr std::uint32_t kNoPartner = kMaxTokens;

  // Let, In, If, Then, Else or Each.
  static MLexedToken keyword(MTokenKind kind) { return MLexedToken(0, static_cast<std::uint32_t>(kind)); }
  // A Symbol: a bracket when `ch` is one of "()[]{}", its partner not yet set.
  static MLexedToken symbol(char32_t ch) {
    const bool bracket = ch == '(' || ch == ')' || ch == '[' || ch == ']' || ch == '{' || ch == '}';
    return MLexedToken(ch, bracket ? kNoPartner << 4 | kBracketCode : static_cast<std::uint32_t>(MTokenKind::Symbol));
  }
  // An Identifier, Text or Number of `size` bytes (at most kMaxSize) at
  // `offset` of the lexed text, or of the resolved store when `resolved`.
  static MLexedToken with_text(MTokenKind kind, bool resolved, std::uint32_t offset, std::uint32_t size) {
    std::uint32_t code = static_cast<std::uint32_t>(kind);
    if (resolved) code = kind == MTokenKind::Text ? kResolvedText : kResolvedIdentifier;
    return MLexedToken(offset, size << 4 | code);
  }

  MTokenKind kind() const {
    switch (const std::uint32_t code = field_and_code_ & 0xF) {
      case kBracketCode:
        return MTokenKind::Symbol;
      case kResolvedIdentifier:
        return MTokenKind::Identifier;
      case kResolvedText:
        return MTokenKind::Text;
      default:
        return static_cast<MTokenKind>(code);
    }
  }
  // As MToken::text: empty for symbols and keywords.
  std::string_view text(const MTokenTexts& texts) const {
    switch (field_and_code_ & 0xF) {
      case static_cast<std::uint32_t>(MTokenKind::Identifier):
      case static_cast<std::uint32_t>(MTokenKind::Text):
      case static_cast<std::uint32_t>(MTokenKind::Number):
        return std::string_view(texts.lexed + where_, field_and_code_ >> 4);
      case kResolvedIdentifier:
      case kResolvedText:
        return std::string_view(texts.resolved + where_, field_and_code_ >> 4);
      default:
        return std::string_view();
    }
  }
  // As MToken::symbol: the character of a Symbol, 0 for every other kind.
  char32_t symbol() const { return kind() == MTokenKind::Symbol ? where_ : 0; }
  // Whether this is the Symbol `ascii`.
  bool is_symbol(char ascii) const {
    return where_ == static_cast<unsigned char>(ascii) && kind() == MTokenKind::Symbol;
  }
  // For "(", "[", "{" and their closers, the index of the other one;
  // kNoPartner for every other token.
  std::uint32_t partner() const {
    return (field_and_code_ & 0xF) == kBracketCode ? field_and_code_ >> 4 : kNoPartner;
  }
  // For brackets only.
  void set_partner(std::uint32_t index) { field_and_code_ = index << 4 | kBracketCode; }

 private:
  // The kinds take 0 to 9; a bracket is a Symbol whose field is its partner.
  static constexpr std::uint32_t kResolvedIdentifier = 10;
  static constexpr std::uint32_t kResolvedText = 11;
  static constexpr std::uint32_t kBracketCode = 15;

  MLexedToken(std::uint32_t where, std::uint32_t field_and_code) : where_(where), field_and_code_(field_and_code) {}

  // The character of a Symbol, the offset of a token's text, else 0.
  std::uint32_t where_;
  std::uint32_t field_and_code_;
};

static_assert(sizeof(MLexedToken) == 8);

struct MTokenList {
  std::vector<MLexedToken> tokens;
  // The lexed text, which the tokens view.
  std::string_view lexed;
  // The texts in which a doubled quote was resolved, one after another.
  std::string resolved;

  // Read afresh after the list moves: a short store moves with it.
  MTokenTexts texts() const { return MTokenTexts{lexed.data(), resolved.data()}; }
};

// Errors: UnclosedText, UnclosedComment, UnbalancedBrackets (a closer
// without its opener, an opener left open, more than kMaxMDepth brackets
// open at once, or a text of more than MLexedToken::kMaxTokens tokens, of a
// token longer than MLexedToken::kMaxSize or of more than 4 GiB), NoTokens. The tokens view `text`, which must outlive them.
// Example: lex_m("Table.SelectRows") gives Identifier, Symbol ".", Identifier.
[[nodiscard]] std::expected<MTokenList, MParseError> lex_m(std::string_view text);

}  // namespace gridlark
