#include "core/src/formula/power_query/m_lexer.h"

#include <optional>
#include <string>

#include "core/src/formula/power_query/internal/white_space.h"
#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/page_hints.h"

namespace gridlark {
namespace {

struct Decoded {
  char32_t ch;
  std::size_t length;
};

// One character of UTF-8; a byte that starts no valid sequence reads as
// U+FFFD of length 1, so hostile bytes still lex.
Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t ch = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, ch = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, ch = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, ch = lead & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (pos + length > text.size()) return {0xFFFD, 1};
  for (std::size_t at = 1; at < length; ++at) {
    const unsigned next = byte(pos + at);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    ch = (ch << 6) | (next & 0x3F);
  }
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return {0xFFFD, 1};
  return {ch, length};
}

bool is_ascii_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_word_start(char ch) { return is_ascii_letter(ch) || ch == '_'; }
bool is_word_char(char ch) { return is_word_start(ch) || is_digit(ch); }

MTokenKind word_kind(std::string_view word) {
  static constexpr std::pair<std::string_view, MTokenKind> kKeywords[] = {
      {"let", MTokenKind::Let},   {"in", MTokenKind::In},     {"if", MTokenKind::If},
      {"then", MTokenKind::Then}, {"else", MTokenKind::Else}, {"each", MTokenKind::Each},
  };
  for (const auto& [spelling, kind] : kKeywords)
    if (equals_ignoring_ascii_case(word, spelling)) return kind;
  return MTokenKind::Identifier;
}

// Where a literal's content is held: a run of the lexed text, or of the
// resolved store.
struct Content {
  bool resolved;
  std::size_t offset;
  std::size_t size;
};

// The content of a literal whose opening quote is just before `pos`: up to
// the next lone ", a doubled one standing for one. `pos` ends after the
// closing quote. A content without a doubled quote is a run of `text`; one
// with is resolved onto the end of `resolved`.
std::expected<Content, MParseError> lex_text_literal(std::string_view text, std::size_t& pos,
                                                     std::string& resolved) {
  const std::size_t begin = pos;
  std::optional<std::size_t> start;  // in `resolved`
  while (true) {
    const std::size_t quote = text.find('"', pos);
    if (quote == std::string_view::npos) return std::unexpected(MParseError::UnclosedText);
    if (quote + 1 < text.size() && text[quote + 1] == '"') {
      if (!start) start = resolved.size();
      resolved.append(text.substr(pos, quote + 1 - pos));
      pos = quote + 2;
      continue;
    }
    const std::size_t from = pos;
    pos = quote + 1;
    if (!start) return Content{false, begin, quote - begin};
    resolved.append(text.substr(from, quote - from));
    return Content{true, *start, resolved.size() - *start};
  }
}

// The word that starts at `pos`; `pos` ends after it.
std::string_view lex_identifier(std::string_view text, std::size_t& pos) {
  const std::size_t begin = pos;
  while (pos < text.size() && is_word_char(text[pos])) ++pos;
  return text.substr(begin, pos - begin);
}

bool is_opener(const MLexedToken& token) {
  return token.is_symbol('(') || token.is_symbol('[') || token.is_symbol('{');
}

char opener_of(const MLexedToken& closer) {
  return closer.is_symbol(')') ? '(' : closer.is_symbol(']') ? '[' : closer.is_symbol('}') ? '{' : 0;
}

// Pairs each closer with the opener on top of the stack.
class BracketMatcher {
 public:
  // False when the brackets cannot balance any more.
  bool add(std::vector<MLexedToken>& tokens, std::uint32_t index) {
    MLexedToken& token = tokens[index];
    if (token.kind() != MTokenKind::Symbol) return true;
    if (is_opener(token)) {
      if (open_.size() >= kMaxMDepth) return false;
      open_.push_back(index);
      return true;
    }
    const char opener = opener_of(token);
    if (opener == 0) return true;
    if (open_.empty() || !tokens[open_.back()].is_symbol(opener)) return false;
    tokens[open_.back()].set_partner(index);
    token.set_partner(open_.back());
    open_.pop_back();
    return true;
  }
  bool balanced() const { return open_.empty(); }

 private:
  std::vector<std::uint32_t> open_;
};

}  // namespace

std::expected<MTokenList, MParseError> lex_m(std::string_view text) {
  // Token texts are held at 32-bit offsets.
  if (text.size() > UINT32_MAX) return std::unexpected(MParseError::UnbalancedBrackets);
  MTokenList out;
  out.lexed = text;
  // Sized once: a token takes a byte at least and two in nearly every text,
  // and growing a list of millions of tokens copies it again and again onto
  // fresh pages. Pages of the reserve that no token reaches are never touched;
  // on the ones they reach, the first touch costs more than the lexing
  // unless they are huge.
  out.tokens.reserve(text.size() / 2 + 1);
  advise_huge_pages(out.tokens.data(), out.tokens.capacity() * sizeof(MLexedToken));
  BracketMatcher matcher;
  bool too_many = false;
  const auto push = [&](MLexedToken token) {
    const auto index = static_cast<std::uint32_t>(out.tokens.size());
    if (index >= MLexedToken::kMaxTokens) {
      too_many = true;
      return false;
    }
    out.tokens.push_back(token);
    return matcher.add(out.tokens, index);
  };
  const auto emit = [&](MTokenKind kind, bool resolved, std::size_t offset, std::size_t size) {
    if (size > MLexedToken::kMaxSize) {
      too_many = true;
      return false;
    }
    return push(MLexedToken::with_text(kind, resolved, static_cast<std::uint32_t>(offset),
                                       static_cast<std::uint32_t>(size)));
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char ch = text[pos];
    const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
    if (std::size_t space = detail::white_space_at(text, pos)) {
      pos += space;
      continue;
    }
    if (ch == '"') {
      ++pos;
      auto content = lex_text_literal(text, pos, out.resolved);
      if (!content) return std::unexpected(content.error());
      if (!emit(MTokenKind::Text, content->resolved, content->offset, content->size)) break;
      continue;
    }
    if (ch == '#' && next == '"') {
      pos += 2;
      auto content = lex_text_literal(text, pos, out.resolved);
      if (!content) return std::unexpected(content.error());
      if (!emit(MTokenKind::Identifier, content->resolved, content->offset, content->size)) break;
      continue;
    }
    if (ch == '#' && is_word_start(next)) {
      const std::size_t begin = pos++;
      const std::string_view word = lex_identifier(text, pos);
      if (!emit(MTokenKind::Identifier, false, begin, word.size() + 1)) break;
      continue;
    }
    if (ch == '/' && next == '*') {
      const std::size_t end = text.find("*/", pos + 2);
      if (end == std::string_view::npos) return std::unexpected(MParseError::UnclosedComment);
      pos = end + 2;
      continue;
    }
    if (ch == '/' && next == '/') {
      const std::size_t end = text.find('\n', pos + 2);
      pos = end == std::string_view::npos ? text.size() : end + 1;
      continue;
    }
    if (is_digit(ch)) {
      const std::size_t begin = pos;
      while (pos < text.size() && (is_digit(text[pos]) || text[pos] == '.')) ++pos;
      if (!emit(MTokenKind::Number, false, begin, pos - begin)) break;
      continue;
    }
    if (is_word_start(ch)) {
      const std::size_t begin = pos;
      const std::string_view word = lex_identifier(text, pos);
      const MTokenKind kind = word_kind(word);
      if (!(kind == MTokenKind::Identifier ? emit(kind, false, begin, word.size()) : push(MLexedToken::keyword(kind))))
        break;
      continue;
    }
    const Decoded decoded = decode_at(text, pos);
    pos += decoded.length;
    if (!push(MLexedToken::symbol(decoded.ch))) return std::unexpected(MParseError::UnbalancedBrackets);
  }
  if (too_many || !matcher.balanced()) return std::unexpected(MParseError::UnbalancedBrackets);
  if (out.tokens.empty()) return std::unexpected(MParseError::NoTokens);
  return out;
}

}  // namespace gridlark
