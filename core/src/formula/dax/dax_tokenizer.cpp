/*
 * Turns DAX text into a flat token list in one left-to-right pass. The loop in `run` alternates
 * between skipping blanks and comments and reading one token, and the readers move the shared byte
 * offset `at_` past what they consume. The first error ends the pass and drops the tokens gathered
 * so far. Syntax is matched on ASCII bytes; whole UTF-8 characters are decoded just for white
 * space and for the character quoted in an error.
 */
#include "core/src/formula/dax/dax_tokenizer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "core/src/model/workbook/name_order.h"

namespace gridlark {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // The loop ends because `next` either consumes at least one byte or returns an error. Blanks are
  // skipped before the end test, so a trailing comment adds no token.
  std::expected<std::vector<DaxToken>, std::string> run() {
    std::vector<DaxToken> tokens;
    while (true) {
      skip_blanks();
      if (at_ >= text_.size()) break;
      std::expected<DaxToken, std::string> token = next();
      if (!token) return std::unexpected(std::move(token.error()));
      tokens.push_back(std::move(*token));
    }
    tokens.emplace_back(DaxEndToken{});
    return tokens;
  }

 private:
  char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

  // The character at the read position and its length in bytes; an invalid
  // sequence reads as U+FFFD over one byte.
  std::pair<UChar32, std::size_t> code_point() const {
    std::int32_t next = static_cast<std::int32_t>(at_);
    UChar32 c = 0;
    U8_NEXT(text_.data(), next, static_cast<std::int32_t>(text_.size()), c);
    // U8_NEXT may move past several bytes of a bad sequence, so the length is fixed at 1 instead
    // of being taken from `next`.
    if (c < 0) return {0xFFFD, 1};
    return {c, static_cast<std::size_t>(next) - at_};
  }

  // Comments are recognised before `next` sees the text, so `--` is not read as two minus signs:
  // `1--2` gives the number 1 and End.
  void skip_blanks() {
    while (at_ < text_.size()) {
      const auto [c, length] = code_point();
      if (u_isUWhiteSpace(c)) {
        at_ += length;
      } else if ((peek() == '-' && peek(1) == '-') || (peek() == '/' && peek(1) == '/')) {
        const std::size_t end = text_.find_first_of("\n\r", at_ + 2);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (peek() == '/' && peek(1) == '*') {
        const std::size_t end = text_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  // The text up to the closing `quote`, a doubled quote standing for one.
  std::expected<std::string, std::string> quoted(char quote, std::string_view unterminated) {
    // Steps over the opening quote. For `"a""b"` the loop adds a, sees a second quote behind the
    // first, adds one quote and goes on to b.
    ++at_;
    std::string text;
    while (at_ < text_.size()) {
      const std::size_t end = text_.find(quote, at_);
      if (end == std::string_view::npos) break;
      text.append(text_.substr(at_, end - at_));
      at_ = end + 1;
      if (peek() != quote) return text;
      text.push_back(quote);
      ++at_;
    }
    return std::unexpected(std::string(unterminated));
  }

  // Collects the longest run that looks like a number and leaves the verdict to strtod. A second
  // point ends the run, so `1.2.3` reads as 1.2 and then .3.
  std::expected<DaxToken, std::string> number() {
    const std::size_t begin = at_;
    bool point = false;
    while (at_ < text_.size()) {
      if (is_ascii_digit(peek())) {
        ++at_;
      } else if (peek() == '.' && !point) {
        point = true;
        ++at_;
      } else {
        break;
      }
    }
    // An exponent letter is taken even with no digits after it. For `1e+`, strtod stops behind the
    // 1, short of the collected text, and the literal is refused.
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      while (is_ascii_digit(peek())) ++at_;
    }
    const std::string collected(text_.substr(begin, at_ - begin));
    // strtod rounds to nearest and gives infinity past the largest double,
    // which is a value here, not an error.
    char* end = nullptr;
    const double value = std::strtod(collected.c_str(), &end);
    if (end != collected.c_str() + collected.size()) {
      return std::unexpected(fmt::format("invalid number literal '{}'", collected));
    }
    return DaxNumberToken{value};
  }

  std::expected<DaxToken, std::string> next() {
    const char c = peek();
    switch (c) {
      case '"': {
        std::expected<std::string, std::string> text = quoted('"', "unterminated string literal");
        if (!text) return std::unexpected(std::move(text.error()));
        return DaxStringToken{std::move(*text)};
      }
      case '\'': {
        std::expected<std::string, std::string> text = quoted('\'', "unterminated quoted identifier");
        if (!text) return std::unexpected(std::move(text.error()));
        return DaxIdentToken{unicode_lower(*text)};
      }
      case '[': {
        std::expected<std::string, std::string> text = quoted_bracket();
        if (!text) return std::unexpected(std::move(text.error()));
        return DaxBracketToken{unicode_lower(*text)};
      }
      case '&':
        // The two-character form has to be tested first, here and in the cases below; otherwise
        // `&&` would come out as two Concat operators.
        return op(peek(1) == '&' ? 2 : 1, peek(1) == '&' ? DaxBinaryOp::And : DaxBinaryOp::Concat);
      case '|':
        if (peek(1) == '|') return op(2, DaxBinaryOp::Or);
        return std::unexpected(std::string("unexpected '|'"));
      case '<':
        if (peek(1) == '=') return op(2, DaxBinaryOp::Le);
        if (peek(1) == '>') return op(2, DaxBinaryOp::Ne);
        return op(1, DaxBinaryOp::Lt);
      case '>':
        return peek(1) == '=' ? op(2, DaxBinaryOp::Ge) : op(1, DaxBinaryOp::Gt);
      case '=':
        return op(1, DaxBinaryOp::Eq);
      case '*':
        return op(1, DaxBinaryOp::Mul);
      case '/':
        return op(1, DaxBinaryOp::Div);
      case '^':
        return op(1, DaxBinaryOp::Pow);
      case '+':
        // Plus and minus get tokens of their own instead of Add and Sub, since the sign alone does
        // not tell a unary from a binary use.
        return single(DaxPlusToken{});
      case '-':
        return single(DaxMinusToken{});
      case '(':
        return single(DaxLParenToken{});
      case ')':
        return single(DaxRParenToken{});
      case ',':
        return single(DaxCommaToken{});
      default:
        break;
    }
    // Points belong to a bare name, so `a.b` is one identifier. Letters outside ASCII need the
    // quoted form, which yields the same token type.
    if (is_ascii_letter(c) || c == '_') {
      const std::size_t begin = at_;
      while (is_ascii_letter(peek()) || is_ascii_digit(peek()) || peek() == '_' || peek() == '.') ++at_;
      return DaxIdentToken{unicode_lower(text_.substr(begin, at_ - begin))};
    }
    if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(peek(1)))) return number();
    return std::unexpected(fmt::format("unexpected character '{}'", character_text(code_point().first)));
  }

  // `]]` inside stands for one `]`.
  std::expected<std::string, std::string> quoted_bracket() {
    // A `[` inside is plain text. A search that starts at the end of the text finds nothing, so
    // running out of input leaves the loop with the error.
    ++at_;
    std::string text;
    while (true) {
      const std::size_t end = text_.find(']', at_);
      if (end == std::string_view::npos) return std::unexpected(std::string("unterminated bracket identifier"));
      text.append(text_.substr(at_, end - at_));
      at_ = end + 1;
      if (peek() != ']') return text;
      text.push_back(']');
      ++at_;
    }
  }

  // Needs a valid code point, as the macro checks nothing; `code_point` provides one by turning
  // bad sequences into U+FFFD.
  static std::string character_text(UChar32 code) {
    char bytes[4];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, code);
    return std::string(bytes, static_cast<std::size_t>(length));
  }

  DaxToken op(std::size_t length, DaxBinaryOp which) {
    at_ += length;
    return DaxOperatorToken{which};
  }
  DaxToken single(DaxToken token) {
    ++at_;
    return token;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::expected<std::vector<DaxToken>, std::string> tokenize_dax(std::string_view text) {
  return Tokenizer(text).run();
}

}  // namespace gridlark
