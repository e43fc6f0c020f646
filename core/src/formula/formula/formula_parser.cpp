// A recursive-descent formula reader with precedence climbing: every operator
// has a left and a right binding power, a prefix sign binds tighter than "^",
// and a postfix "%" tighter still. Reference readings are tried in a fixed
// order (row range, R1C1, A1, name), each restoring the position when it does
// not apply, so that R1 is the A1 cell in column R while RC1 is an R1C1 cell.
//
// Depth: every nested subexpression passes through parse_expr_bp, which
// counts its own nesting, and every node records the depth of the tree below
// it. Either passing kMaxFormulaDepth refuses the formula, which bounds the
// stack use of the parser and of every later walk over the tree, including
// left-deep chains such as 1+1+...+1 that the infix loop builds without
// recursing.
#include "core/src/formula/formula/formula_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/src/model/common/check.h"

namespace gridlark {

// The views point at string literals, so a message stays valid after the error object is gone. The
// switch has no default, and the return after it answers for a value outside the enumerators.
std::string_view FormulaParseError::message() const {
  switch (kind) {
    case Kind::TrailingCharacters:
      return "trailing characters";
    case Kind::UnexpectedToken:
      return "unexpected token";
    case Kind::ExpectedCloseParen:
      return "expected ')'";
    case Kind::UnterminatedString:
      return "unterminated string literal";
    case Kind::ExpectedArraySeparator:
      return "expected ',', ';', or '}'";
    case Kind::UnterminatedSheetName:
      return "unterminated sheet name";
    case Kind::ExpectedIdentifier:
      return "expected identifier";
    case Kind::InvalidNumber:
      return "invalid number";
    case Kind::InvalidRow:
      return "invalid row";
    case Kind::ExpectedArgumentSeparator:
      return "expected ',' or ')'";
    case Kind::UnterminatedStructuredReference:
      return "unterminated structured reference";
    case Kind::NestedTooDeeply:
      return "formula nested too deeply";
  }
  return "unknown formula parse error";
}

namespace {

using Kind = FormulaParseError::Kind;

// These tests compare against ASCII ranges and ignore the locale. A byte of 0x80 or above fails
// them whether char is signed or not, so an accented letter neither starts nor continues an
// unquoted name.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// parse_primary does not send a backslash here, so a name starting with one is read only after a
// sheet prefix: S!\Name parses, while \Name alone is an unexpected token.
bool starts_identifier(char c) { return is_alpha(c) || c == '\\' || c == '_'; }
// The dot keeps _xlfn.XLOOKUP one name. A dollar sign is left out, so it can belong only to an A1
// cell.
bool continues_identifier(char c) { return starts_identifier(c) || is_digit(c) || c == '.'; }
bool in_error_literal(char c) {
  return is_alpha(c) || is_digit(c) || c == '!' || c == '/' || c == '?' || c == '_';
}

// Only ASCII letters are folded, 32 being the distance between the two cases. Other bytes must
// match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return up(x) == up(y);
  });
}

// The Unicode White_Space characters, for trimming the whole text.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
         cp == 0x205f || cp == 0x3000;
}

// The code point of the well-formed UTF-8 sequence s[begin, begin+len), or
// none when it is not one.
std::optional<char32_t> decode(std::string_view s, std::size_t begin, std::size_t len) {
  // The caller must pass a non-empty slice that lies inside s, because the lead byte is read
  // before any check.
  const auto lead = static_cast<unsigned char>(s[begin]);
  char32_t cp;
  std::size_t want;
  if (lead < 0x80) return lead;
  if ((lead & 0xe0) == 0xc0) {
    cp = lead & 0x1f;
    want = 2;
  } else if ((lead & 0xf0) == 0xe0) {
    cp = lead & 0x0f;
    want = 3;
  } else {
    return std::nullopt;  // no white space needs four bytes
  }
  // The backward scan of trim_unicode_space guesses the length from continuation bytes, so the
  // length announced by the lead byte has to agree with it.
  if (want != len) return std::nullopt;
  for (std::size_t idx = 1; idx < len; ++idx) {
    const auto b = static_cast<unsigned char>(s[begin + idx]);
    if ((b & 0xc0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits. For E3 80 80 cp goes from 0x3 to 0xC0 to 0x3000, which
    // is a white space character.
    cp = (cp << 6) | (b & 0x3f);
  }
  return cp;
}

// A byte that cannot lead a sequence counts as length 1, so a caller stepping by the result moves
// forward even over malformed text.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) return 2;
  if ((lead & 0xf0) == 0xe0) return 3;
  if ((lead & 0xf8) == 0xf0) return 4;
  return 1;
}

std::string_view trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t len = utf8_length(static_cast<unsigned char>(s[0]));
    // A sequence cut off by the end of the text is kept, as decode would read past the view.
    if (len > s.size()) break;
    const auto cp = decode(s, 0, len);
    if (!cp || !is_unicode_space(*cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Step back over at most three continuation bytes to the lead byte.
    std::size_t begin = s.size() - 1;
    while (begin > 0 && s.size() - begin < 4 &&
           (static_cast<unsigned char>(s[begin]) & 0xc0) == 0x80) {
      --begin;
    }
    const auto cp = decode(s, begin, s.size() - begin);
    if (!cp || !is_unicode_space(*cp)) break;
    s.remove_suffix(s.size() - begin);
  }
  return s;
}

// left_bp is held against the caller's min_bp to decide whether the operator may be taken, and
// right_bp becomes min_bp for the right operand. A right_bp one above left_bp groups to the left,
// and an equal one groups to the right. len is the number of bytes to consume.
struct BinaryInfo {
  BinaryOperator op;
  std::size_t len;
  int left_bp;
  int right_bp;
};

// This lies above the 70 of "^", so -2^2 reads as Pow(Minus(2),2).
constexpr int kPrefixBp = 90;

// A parsed subtree and the depth of its tree (a leaf is 1). The tree is
// boxed so that the recursive readers keep small stack frames.
struct Parsed {
  std::unique_ptr<Expr> expr;
  // Parentheses do not count here because they add no node; nesting_ bounds those.
  std::uint32_t depth;
};

using ParseResult = std::expected<Parsed, FormulaParseError>;

// The sheet is written as read_sheet_prefix returned it, without its quotes: 'My Sheet'!Total
// becomes My Sheet!Total.
std::string prefixed(const std::optional<std::string>& sheet, std::string_view name) {
  if (!sheet) return std::string(name);
  std::string out = *sheet;
  out += '!';
  out += name;
  return out;
}

// Each reader starts at pos_ and on success leaves it just after what it consumed. Where a reading
// may turn out not to apply, either the reader or its caller puts pos_ back. The text is only
// borrowed and must outlive the parser, while names and strings are copied into the tree. An
// object serves one parse, since pos_ is not reset.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Expr, FormulaParseError> parse_all() {
    // Every operator has a left power of at least 30, so a minimum of 0 accepts them all.
    auto parsed = parse_expr_bp(0);
    if (!parsed) return std::unexpected(parsed.error());
    skip_space();
    if (!at_end()) return std::unexpected(error(Kind::TrailingCharacters));
    return std::move(*parsed->expr);
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // This is false at the end of the text, so callers can test for a character without a bounds
  // check. Direct reads of text_[pos_] need their own.
  bool at(char c) const { return !at_end() && text_[pos_] == c; }
  // Only the four ASCII blanks are skipped. A no-break space is trimmed around the formula but is
  // not skipped inside it.
  void skip_space() {
    while (!at_end() && is_space(text_[pos_])) ++pos_;
  }
  // The position is taken at the moment of the call, so a reader that reports another place moves
  // pos_ before failing.
  FormulaParseError error(Kind kind) const { return {kind, pos_}; }
  std::unexpected<FormulaParseError> fail(Kind kind) const { return std::unexpected(error(kind)); }

  static Parsed leaf(Expr::Node node) { return Parsed{std::make_unique<Expr>(std::move(node)), 1}; }

  // Wraps a new inner node whose deepest child has `child_depth`.
  ParseResult node(Expr::Node n, std::uint32_t child_depth) const {
    // A depth equal to the bound is still accepted. An empty call or array passes 0 as child_depth
    // and so gets depth 1, like a leaf.
    if (child_depth + 1 > kMaxFormulaDepth) return fail(Kind::NestedTooDeeply);
    return Parsed{std::make_unique<Expr>(std::move(n)), child_depth + 1};
  }

  // Nothing is consumed here, because an operator too weak for the current level must stay in
  // place for an enclosing parse_expr_bp.
  std::optional<BinaryInfo> peek_binary() const {
    if (at_end()) return std::nullopt;
    const char c = text_[pos_];
    // A null character stands for a missing second character and matches neither ">" nor "=", so a
    // final "<" reads as Lt.
    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    switch (c) {
      case '=':
        // The comparisons share one level and group to the left: 1<2=TRUE is Eq(Lt(1,2),TRUE).
        return BinaryInfo{BinaryOperator::Eq, 1, 30, 31};
      case '<':
        if (next == '>') return BinaryInfo{BinaryOperator::Ne, 2, 30, 31};
        if (next == '=') return BinaryInfo{BinaryOperator::Le, 2, 30, 31};
        return BinaryInfo{BinaryOperator::Lt, 1, 30, 31};
      case '>':
        if (next == '=') return BinaryInfo{BinaryOperator::Ge, 2, 30, 31};
        return BinaryInfo{BinaryOperator::Gt, 1, 30, 31};
      case '&':
        return BinaryInfo{BinaryOperator::Concat, 1, 40, 41};
      case '+':
        return BinaryInfo{BinaryOperator::Add, 1, 50, 51};
      case '-':
        return BinaryInfo{BinaryOperator::Sub, 1, 50, 51};
      case '*':
        return BinaryInfo{BinaryOperator::Mul, 1, 60, 61};
      case '/':
        return BinaryInfo{BinaryOperator::Div, 1, 60, 61};
      case '^':
        // Equal powers let the right operand take the next "^": in 2^3^2 the inner call has
        // minimum 70, and 70 is not below it, which gives Pow(2,Pow(3,2)).
        return BinaryInfo{BinaryOperator::Pow, 1, 70, 70};
      // Any other character ends the expression. Whether it is a valid separator, a closing
      // bracket or an error is for the caller to decide.
      default:
        return std::nullopt;
    }
  }

  ParseResult parse_expr_bp(int min_bp) {
    // The test comes before the increment, so a refused call leaves the counter unchanged. This is
    // the check that stops deep parentheses, which leave no nodes for node() to count.
    if (nesting_ >= kMaxFormulaDepth) return fail(Kind::NestedTooDeeply);
    ++nesting_;
    // The result is held rather than returned directly so that the counter drops again on failure
    // as well as on success.
    ParseResult result = parse_expr_bp_nested(min_bp);
    --nesting_;
    return result;
  }

  // Reads one operand, then folds in operators whose left power is at least min_bp. In 1+2*3 the
  // "+" asks for a right operand with minimum 51; that call reads 2, accepts "*" at 60 and returns
  // Mul(2,3), which the outer loop wraps as Add(1,Mul(2,3)). In 1-2-3 the second "-" at 50 is
  // below 51, so the inner call returns 2 alone.
  ParseResult parse_expr_bp_nested(int min_bp) {
    skip_space();
    if (at_end()) return fail(Kind::UnexpectedToken);
    ParseResult left = [&]() -> ParseResult {
      if (at('+') || at('-')) {
        const UnaryOperator op = at('+') ? UnaryOperator::Plus : UnaryOperator::Minus;
        ++pos_;
        // With minimum 90 the operand takes no binary operator but still takes "%", so -A1% is
        // Minus(Percent(A1)). Stacked signs recurse through here and are counted in nesting_.
        auto operand = parse_expr_bp(kPrefixBp);
        if (!operand) return operand;
        const std::uint32_t depth = operand->depth;
        return node(Expr::UnaryOp{op, std::move(operand->expr)}, depth);
      }
      return parse_primary();
    }();
    if (!left) return left;
    for (;;) {
      skip_space();
      if (at_end()) return left;
      // The sign is taken without looking at min_bp, so it applies to the nearest operand: 1+2% is
      // Add(1,Percent(2)). A run of "%" loops without recursing, and only the depth check in
      // node() bounds it.
      if (at('%')) {
        ++pos_;
        const std::uint32_t depth = left->depth;
        left = node(Expr::UnaryOp{UnaryOperator::Percent, std::move(left->expr)}, depth);
        // A refused node leaves an error in left, and the next pass would read a depth that is not
        // there.
        if (!left) return left;
        continue;
      }
      const auto info = peek_binary();
      if (!info || info->left_bp < min_bp) return left;
      pos_ += info->len;
      auto right = parse_expr_bp(info->right_bp);
      if (!right) return right;
      const std::uint32_t depth = std::max(left->depth, right->depth);
      left = node(Expr::BinaryOp{info->op, std::move(left->expr), std::move(right->expr)}, depth);
      if (!left) return left;
    }
  }

  // The caller has checked that a non-blank character is present. It selects the reader, and each
  // reader consumes its own opening character.
  ParseResult parse_primary() {
    const char c = text_[pos_];
    if (c == '"') return parse_string();
    if (c == '#') return parse_error_literal();
    if (c == '(') return parse_parenthesised();
    if (c == '{') return parse_array();
    if (is_digit(c)) {
      // This has to come before parse_number, which would take the 1 of 1:3 and leave ":3" as
      // trailing text.
      if (looks_like_row_range()) return parse_row_range(std::nullopt);
      return parse_number();
    }
    if (c == '$' || c == '\'' || c == '[' || c == '_' || is_alpha(c)) return parse_sheet_prefix();
    return fail(Kind::UnexpectedToken);
  }

  // Copies the text between quotes piece by piece: for "a""b" it appends a, then one quote for the
  // pair, then b. Keeping this out of line keeps its local string out of the stack frames of the
  // recursive readers.
  [[gnu::noinline]] ParseResult parse_string() {
    ++pos_;  // the opening quote
    std::string content;
    for (;;) {
      const std::size_t quote = text_.find('"', pos_);
      if (quote == std::string_view::npos) {
        pos_ = text_.size();
        return fail(Kind::UnterminatedString);
      }
      content.append(text_.substr(pos_, quote - pos_));
      pos_ = quote + 1;
      if (!at('"')) break;
      content += '"';  // a doubled quote stands for one
      ++pos_;
    }
    return leaf(Expr::Text{std::move(content)});
  }

  // This reader does not fail. It takes the longest run of permitted characters and compares the
  // whole run, so #n/a is NA but #N/A! becomes Unknown with its text kept, and so does a lone "#".
  [[gnu::noinline]] ParseResult parse_error_literal() {
    const std::size_t begin = pos_;
    ++pos_;
    while (!at_end() && in_error_literal(text_[pos_])) ++pos_;
    const std::string_view written = text_.substr(begin, pos_ - begin);
    static constexpr std::pair<std::string_view, ExcelError::Kind> kSpellings[] = {
        {"#NULL!", ExcelError::Kind::Null},   {"#DIV/0!", ExcelError::Kind::Div0},
        {"#VALUE!", ExcelError::Kind::Value}, {"#REF!", ExcelError::Kind::Ref},
        {"#NAME?", ExcelError::Kind::Name},   {"#NUM!", ExcelError::Kind::Num},
        {"#N/A", ExcelError::Kind::NA},       {"#SPILL!", ExcelError::Kind::Spill},
        {"#CALC!", ExcelError::Kind::Calc},   {"#GETTING_DATA", ExcelError::Kind::GettingData},
    };
    for (const auto& [spelling, kind] : kSpellings) {
      if (equals_ignoring_ascii_case(written, spelling)) return leaf(Expr::Error{{kind, {}}});
    }
    return leaf(Expr::Error{{ExcelError::Kind::Unknown, std::string(written)}});
  }

  ParseResult parse_parenthesised() {
    ++pos_;
    auto inner = parse_expr_bp(0);
    if (!inner) return inner;
    skip_space();
    // At the end there is no character to step over, so the error keeps the text length as its
    // position.
    if (at_end()) return fail(Kind::ExpectedCloseParen);
    if (!at(')')) {
      // The error stands just after the character found instead.
      pos_ = std::min(text_.size(), pos_ + utf8_length(static_cast<unsigned char>(text_[pos_])));
      return fail(Kind::ExpectedCloseParen);
    }
    ++pos_;
    return inner;  // parentheses leave no node
  }

  // Rows are collected one at a time and are not compared in length, so {1,2;3} is accepted. An
  // element may be any expression, such as A1 or -2.
  ParseResult parse_array() {
    ++pos_;  // "{"
    Expr::Array array;
    std::vector<Expr> row;
    std::uint32_t depth = 0;
    for (;;) {
      skip_space();
      if (at('}')) {
        ++pos_;
        // The brace is met here after a separator or in an empty array. After {1; the row is empty
        // and is dropped, after {1, it still holds 1 and is kept, and {} yields no rows.
        if (!row.empty()) array.rows.push_back(std::move(row));
        break;
      }
      auto element = parse_expr_bp(0);
      if (!element) return element;
      depth = std::max(depth, element->depth);
      // Elements are stored by value, so each one is moved out of its box.
      row.push_back(std::move(*element->expr));
      skip_space();
      if (at_end()) return fail(Kind::ExpectedArraySeparator);
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
      } else if (c == ';') {
        ++pos_;
        array.rows.push_back(std::move(row));
        // A moved-from vector has no guaranteed content, so it is cleared before the next row uses
        // it.
        row.clear();
      } else if (c == '}') {
        ++pos_;
        array.rows.push_back(std::move(row));
        break;
      } else {
        return fail(Kind::ExpectedArraySeparator);
      }
    }
    return node(std::move(array), depth);
  }

  // Marks out the literal first and converts it afterwards. No sign is read in front, as that
  // belongs to the prefix operator, and 1. without decimals is accepted.
  [[gnu::noinline]] ParseResult parse_number() {
    const std::size_t begin = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    if (at('.')) {
      ++pos_;
      while (!at_end() && is_digit(text_[pos_])) ++pos_;
    }
    if (at('e') || at('E')) {
      ++pos_;
      if (at('+') || at('-')) ++pos_;
      while (!at_end() && is_digit(text_[pos_])) ++pos_;
    }
    const std::string_view written = text_.substr(begin, pos_ - begin);
    double value = 0;
    const auto r = std::from_chars(written.data(), written.data() + written.size(), value);
    // In 1e or 1e+ the conversion stops before the "e", so the end pointer falls short of the
    // marked text and exposes the missing exponent digits.
    if (r.ptr != written.data() + written.size()) return fail(Kind::InvalidNumber);
    // The library reports too large and too small with the same code and leaves value untouched,
    // so overflows() has to tell them apart.
    if (r.ec == std::errc::result_out_of_range) {
      value = overflows(written) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc{}) {
      return fail(Kind::InvalidNumber);
    }
    return leaf(Expr::Number{value});
  }

  // For a well-formed literal out of the double range: whether its decimal
  // exponent is positive (too large) rather than negative (too small).
  static bool overflows(std::string_view literal) {
    // Without an exponent e is npos, and the substring below is then the whole literal.
    const std::size_t e = literal.find_first_of("eE");
    const std::string_view mantissa = literal.substr(0, e);
    // Position of the first significant digit relative to the point.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    // For 1e400 the point is taken at 1 and the first digit is at 0, giving magnitude 0 and a sum
    // of 400. For 0. with 400 zeros and a 1 the first digit is at 402 and the point at 1, giving
    // magnitude -401.
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;  // all zeros
    // 10^magnitude <= |mantissa| < 10^(magnitude+1), saturated to the
    // exponent range that matters.
    const long long magnitude = first < point ? static_cast<long long>(point - first) - 1
                                              : -static_cast<long long>(first - point);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = literal.substr(e + 1);
      const bool negative = !digits.empty() && digits[0] == '-';
      if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
      for (char c : digits) {
        // The cap keeps a very long exponent from overflowing the integer.
        exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
      }
      if (negative) exponent = -exponent;
    }
    // Comparing with zero is enough, since a literal reported as out of range lies hundreds of
    // powers of ten away from 1.
    return magnitude + exponent > 0;
  }

  // Looks ahead on a copy of the position and consumes nothing. A digit is required on both sides
  // of the colon, with only spaces and tabs between, so 1:A1 is not taken for a row range.
  bool looks_like_row_range() const {
    std::size_t p = pos_;
    const auto blank = [&](std::size_t q) { return text_[q] == ' ' || text_[q] == '\t'; };
    const std::size_t digits = p;
    while (p < text_.size() && is_digit(text_[p])) ++p;
    if (p == digits) return false;
    while (p < text_.size() && blank(p)) ++p;
    if (p >= text_.size() || text_[p] != ':') return false;
    ++p;
    while (p < text_.size() && blank(p)) ++p;
    return p < text_.size() && is_digit(text_[p]);
  }

  // Reads an unsigned 32-bit decimal after optional white space.
  std::expected<std::uint32_t, FormulaParseError> parse_row_number() {
    skip_space();
    const std::size_t begin = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    // The digits are already consumed when the conversion fails, so 4294967296 reports position
    // 10, just after them. Leading zeros are accepted and vanish in the number.
    std::uint32_t n = 0;
    const auto r = std::from_chars(text_.data() + begin, text_.data() + pos_, n);
    if (pos_ == begin || r.ec != std::errc{}) return fail(Kind::InvalidNumber);
    return n;
  }

  // Callers must have seen looks_like_row_range succeed, which is what the check on the colon
  // relies on. The rows are written back from their numbers, so "1 : 03" yields the name 1:3, and
  // their order is kept.
  [[gnu::noinline]] ParseResult parse_row_range(const std::optional<std::string>& sheet) {
    const auto first = parse_row_number();
    if (!first) return std::unexpected(first.error());
    skip_space();
    GL_CHECK(at(':'), "row range lookahead saw the colon");
    ++pos_;
    const auto second = parse_row_number();
    if (!second) return std::unexpected(second.error());
    return leaf(
        Expr::NamedRef{prefixed(sheet, std::to_string(*first) + ":" + std::to_string(*second))});
  }

  std::expected<std::string, FormulaParseError> parse_identifier() {
    skip_space();
    if (at_end() || !starts_identifier(text_[pos_])) return fail(Kind::ExpectedIdentifier);
    const std::size_t begin = pos_;
    while (!at_end() && continues_identifier(text_[pos_])) ++pos_;
    return std::string(text_.substr(begin, pos_ - begin));
  }

  ParseResult parse_sheet_prefix() {
    // For an ordinary name such as SUM the prefix reader finds no "!" and goes back, so the same
    // characters are read again below.
    auto sheet = read_sheet_prefix();
    if (!sheet) return std::unexpected(sheet.error());
    return parse_reference_or_call(*sheet);
  }

  // The optional prefix before "!"; the position returns to the start when
  // there is none.
  [[gnu::noinline]] std::expected<std::optional<std::string>, FormulaParseError>
  read_sheet_prefix() {
    skip_space();
    const std::size_t begin = pos_;
    const char c = text_[pos_];
    if (c == '\'') {
      ++pos_;
      std::string name;
      for (;;) {
        const std::size_t quote = text_.find('\'', pos_);
        if (quote == std::string_view::npos) {
          pos_ = text_.size();
          return fail(Kind::UnterminatedSheetName);
        }
        name.append(text_.substr(pos_, quote - pos_));
        pos_ = quote + 1;
        if (!at('\'')) break;
        name += '\'';  // a doubled quote stands for one
        ++pos_;
      }
      // The "!" must touch the closing quote. In 'Sales' !B3 it does not, so the position goes
      // back to the opening quote and parse_identifier fails there; an unquoted prefix does allow
      // blanks, as in Sheet1 ! A1.
      if (at('!')) {
        ++pos_;
        return name;
      }
    } else if (c == '[') {
      // Everything from the bracket up to the first "!" is the prefix, brackets included:
      // [Book1]Sheet1!A1 gives [Book1]Sheet1.
      const std::size_t bang = text_.find('!', pos_);
      if (bang != std::string_view::npos) {
        pos_ = bang + 1;
        return std::string(text_.substr(begin, bang - begin));
      }
    } else if (starts_identifier(c)) {
      auto name = parse_identifier();
      GL_CHECK(name.has_value(), "identifier start was checked");
      skip_space();
      if (at('!')) {
        ++pos_;
        return std::move(*name);
      }
    }
    pos_ = begin;
    return std::nullopt;
  }

  ParseResult parse_reference_or_call(const std::optional<std::string>& sheet) {
    // References go first because A1 would also pass as an identifier. An error counts as an
    // answer here, so an oversized row is reported rather than read again as a name.
    if (auto reference = read_reference(sheet)) return std::move(*reference);
    return parse_name(sheet);
  }

  // A row range, R1C1 cell, A1 cell or A1 range; none when the text reads
  // as a name instead.
  [[gnu::noinline]] std::optional<ParseResult> read_reference(
      const std::optional<std::string>& sheet) {
    skip_space();
    if (at_end()) return std::nullopt;
    const char c = text_[pos_];
    // A digit gets here only after a sheet prefix, as in Data!1:3, because parse_primary handles
    // bare digits itself.
    if (is_digit(c) && looks_like_row_range()) return parse_row_range(sheet);
    // Trying R1C1 first makes RC1 a relative row and absolute column 1 rather than row 1 of column
    // RC. R1 and ROW lack a "C" in the right place and fall through to the readings below.
    if (c == 'R' || c == 'r') {
      const std::size_t save = pos_;
      if (auto ref = read_r1c1()) {
        ref->sheet = sheet;
        return leaf(Expr::CellRef{std::move(*ref)});
      }
      pos_ = save;
    }
    if (c == '$' || is_alpha(c)) {
      auto cell = parse_a1_cell(sheet);
      if (!cell) return ParseResult(std::unexpected(cell.error()));
      if (*cell) return finish_a1(sheet, std::move(**cell));
    }
    return std::nullopt;
  }

  // After a first A1 cell: a range when ":" and a second cell follow.
  [[gnu::noinline]] ParseResult finish_a1(const std::optional<std::string>& sheet,
                                          CellReference first) {
    skip_space();
    if (!at(':')) return leaf(Expr::CellRef{std::move(first)});
    ++pos_;
    // The second cell gets no sheet of its own. For Sheet1!A1:B2 the sheet is stored in the range
    // and in its first cell.
    auto second = parse_a1_cell(std::nullopt);
    if (!second) return std::unexpected(second.error());
    // Without a second cell the position stays after ":" and the caller
    // meets the rest as trailing text.
    if (!*second) return leaf(Expr::CellRef{std::move(first)});
    return leaf(Expr::RangeRef{RangeReference{sheet, std::move(first), std::move(**second)}});
  }

  ParseResult parse_name(const std::optional<std::string>& sheet) {
    auto name = parse_identifier();
    if (!name) return std::unexpected(name.error());
    skip_space();
    const bool call = at('(');
    const bool structured = at('[');
    // A sheet, a parenthesis or a bracket turns the word into a name, so TRUE() is a call and
    // Sheet1!TRUE a named reference. The blanks skipped above let "SUM (1)" still be a call.
    if (!sheet && !call && !structured) {
      if (equals_ignoring_ascii_case(*name, "TRUE")) return leaf(Expr::Boolean{true});
      if (equals_ignoring_ascii_case(*name, "FALSE")) return leaf(Expr::Boolean{false});
    }
    if (call) return parse_call(prefixed(sheet, *name));
    if (structured) return parse_structured(prefixed(sheet, *name));
    return leaf(Expr::NamedRef{prefixed(sheet, *name)});
  }

  ParseResult parse_call(std::string name) {
    ++pos_;  // "("
    std::vector<Expr> args;
    std::uint32_t depth = 0;
    for (;;) {
      skip_space();
      // This is met in an empty list and after a trailing separator, so SUM(1,) has one argument.
      // An empty place between separators is refused by parse_expr_bp instead, as in SUM(1,,2).
      if (at(')')) {
        ++pos_;
        break;
      }
      auto arg = parse_expr_bp(0);
      if (!arg) return arg;
      depth = std::max(depth, arg->depth);
      args.push_back(std::move(*arg->expr));
      skip_space();
      if (at(',') || at(';')) {
        ++pos_;
      } else if (at(')')) {
        ++pos_;
        break;
      } else {
        return fail(Kind::ExpectedArgumentSeparator);
      }
    }
    return node(Expr::FunctionCall{std::move(name), std::move(args)}, depth);
  }

  [[gnu::noinline]] ParseResult parse_structured(std::string name) {
    const std::size_t begin = pos_;
    std::size_t open = 0;
    // Only bracket balance is checked, and the text is copied as written. In [[#Headers],[Qty]]
    // the count runs 1, 2, 1, 2, 1, 0 and ends at the last bracket. The scan starts on "[", so the
    // count is at least 1 whenever it is lowered.
    for (std::size_t p = pos_; p < text_.size(); ++p) {
      if (text_[p] == '[') {
        ++open;
      } else if (text_[p] == ']' && --open == 0) {
        name.append(text_.substr(begin, p + 1 - begin));
        pos_ = p + 1;
        return leaf(Expr::NamedRef{std::move(name)});
      }
    }
    pos_ = text_.size();
    return fail(Kind::UnterminatedStructuredReference);
  }

  // R1C1 cell at "R"/"r"; none (with the position anywhere) when it does not
  // read as one, the caller restores.
  [[gnu::noinline]] std::optional<CellReference> read_r1c1() {
    ++pos_;
    const auto row = read_r1c1_part();
    if (!row || !(at('C') || at('c'))) return std::nullopt;
    ++pos_;
    const auto col = read_r1c1_part();
    if (!col) return std::nullopt;
    // The caller fills in the sheet.
    return CellReference{std::nullopt, *row, *col, false};
  }

  // Brackets give an offset, digits an absolute index, and nothing at all a relative 0. R and R[0]
  // therefore yield different component kinds.
  std::optional<RefComponent> read_r1c1_part() {
    if (at('[')) {
      ++pos_;
      const auto n = read_signed_int();
      if (!n || !at(']')) return std::nullopt;
      ++pos_;
      return RefComponent::offset(*n);
    }
    if (!at_end() && is_digit(text_[pos_])) {
      const auto n = parse_row_number();
      if (!n) return std::nullopt;
      return RefComponent::absolute(*n);
    }
    return RefComponent::relative(0);
  }

  std::optional<std::int32_t> read_signed_int() {
    skip_space();
    const bool negative = at('-');
    if (at('+') || at('-')) ++pos_;
    const std::size_t begin = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    // The magnitude is read in 64 bits and negated before the range test, because 2147483648 fits
    // a 32-bit integer only with a minus sign. The sign is taken by hand as from_chars does not
    // accept "+".
    std::int64_t magnitude = 0;
    const auto r = std::from_chars(text_.data() + begin, text_.data() + pos_, magnitude);
    if (pos_ == begin || r.ec != std::errc{}) return std::nullopt;
    const std::int64_t n = negative ? -magnitude : magnitude;
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(n);
  }

  // One A1 cell: a cell, none (position restored), or an InvalidRow error.
  [[gnu::noinline]] std::expected<std::optional<CellReference>, FormulaParseError> parse_a1_cell(
      const std::optional<std::string>& sheet) {
    skip_space();
    const std::size_t restore = pos_;
    const auto none = [&]() -> std::optional<CellReference> {
      pos_ = restore;
      return std::nullopt;
    };
    const bool col_absolute = at('$');
    if (col_absolute) ++pos_;
    // This matters for the second cell of a range and after "$", where read_r1c1 was not tried. In
    // A1:R2C3 it keeps R2 from being taken as a cell with C3 left over.
    if (at('R') || at('r')) {
      std::size_t p = pos_ + 1;
      while (p < text_.size() && is_digit(text_[p])) ++p;
      if (p < text_.size() && (text_[p] == 'C' || text_[p] == 'c' || text_[p] == '[')) {
        return none();  // R1C1-shaped
      }
    }
    const std::size_t letters = pos_;
    std::uint32_t col = 0;
    while (!at_end() && is_alpha(text_[pos_])) {
      const char up = (text_[pos_] >= 'a') ? static_cast<char>(text_[pos_] - 32) : text_[pos_];
      // The letters are base-26 digits counted from A=1. XFD gives 24, then 24*26+6 = 630, then
      // 630*26+4 = 16384.
      col = col * 26 + static_cast<std::uint32_t>(up - 'A' + 1);
      ++pos_;
      // A fourth letter rules out a cell, which lets ATAN2(1,2) go on to be read as a call.
      if (pos_ - letters > 3) return none();
    }
    if (pos_ == letters) return none();
    const bool row_absolute = at('$');
    if (row_absolute) ++pos_;
    const std::size_t digits = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    // Letters without digits are left to the name reader, as with SUM or the A of A:C.
    if (pos_ == digits) return none();
    std::uint32_t row = 0;
    const auto r = std::from_chars(text_.data() + digits, text_.data() + pos_, row);
    if (r.ec != std::errc{}) return fail(Kind::InvalidRow);
    const bool spill = at('#');
    if (spill) ++pos_;
    // A relative component holds the number as written and not a distance, so A1 has relative row
    // 1 and column 1. Row 0 is read like any other.
    return CellReference{
        sheet,
        row_absolute ? RefComponent::absolute(row) : RefComponent::relative(row),
        col_absolute ? RefComponent::absolute(col) : RefComponent::relative(col),
        spill,
    };
  }

  // Strings taken from this view must be copied before they go into the tree.
  std::string_view text_;
  std::size_t pos_ = 0;
  // The number of parse_expr_bp calls now open, which can exceed the depth of the tree because
  // parentheses count.
  std::uint32_t nesting_ = 0;
};

}  // namespace

std::expected<Expr, FormulaParseError> parse_formula_text(std::string_view text) {
  // Trimming comes before the test for "=", or a leading blank would hide it. Only one "=" is
  // removed, so ==A1 fails at position 0 on the second.
  std::string_view body = trim_unicode_space(text);
  if (!body.empty() && body.front() == '=') body.remove_prefix(1);
  return Parser(body).parse_all();
}

}  // namespace gridlark
