/*
 * Parses an M expression into a tree by cutting a slice of tokens into smaller slices.
 * parse_m_expression lexes the text, which also yields the partner of each bracket, and
 * SliceParser::parse then tries the forms in a fixed order: let, if, each, try, function literal,
 * operators, and last containers, accesses and calls. A form that does not match returns nothing
 * and the next one is tried, while an error inside a matching form ends the parse. A slice that
 * fits no form is kept as Opaque tokens. Slices must point into the one lexed list, because
 * partners are found by absolute index.
 */
#include "core/src/power_query/m_parser.h"

#include <cstdint>
#include <utility>

#include "core/src/common/ascii_case.h"

namespace gridlark {
namespace {

using Result = std::expected<MExpr, MParseError>;

bool is_symbol(const MToken& token, char32_t symbol) {
  return token.kind == MTokenKind::Symbol && token.symbol == symbol;
}

bool is_opener(const MToken& token) {
  return is_symbol(token, '(') || is_symbol(token, '[') || is_symbol(token, '{');
}

bool is_closer(const MToken& token) {
  return is_symbol(token, ')') || is_symbol(token, ']') || is_symbol(token, '}');
}

// Words such as "try", "otherwise" and "as" arrive as identifiers and are told apart by their
// text, in any letter case.
bool is_word(const MToken& token, std::string_view lower) {
  return token.kind == MTokenKind::Identifier && equals_ignoring_ascii_case(token.text, lower);
}

// The bracket depth and the let depth before each token of a walk; neither
// goes below zero.
struct Depths {
  std::uint32_t brackets = 0;
  std::uint32_t lets = 0;

  bool at_zero() const { return brackets == 0 && lets == 0; }
  // Walkers test a token first and step over it afterwards, so an opening bracket is still seen at
  // the depth outside it. One count serves all three bracket kinds.
  void step(const MToken& token) {
    if (is_opener(token)) {
      ++brackets;
    } else if (is_closer(token)) {
      // Without the check the unsigned count would wrap at zero and at_zero() would stay false.
      if (brackets > 0) --brackets;
    } else if (token.kind == MTokenKind::Let) {
      ++lets;
    } else if (token.kind == MTokenKind::In) {
      if (lets > 0) --lets;
    }
  }
};

// A higher level binds tighter: "*" at 60 keeps its operands together against "+" at 50, and "or"
// at 10 is split first. "as" shares level 30 with the comparisons.
struct Operator {
  MBinaryOp op;
  std::uint32_t level;
  std::size_t length;  // tokens: 1, or 2 for "<>", "<=", ">="
};

// The operator spelled at `pos` of `tokens`, looking no further than `bound`
// for the second token of a two-token operator.
std::optional<Operator> operator_at(MTokenSlice tokens, std::size_t pos, std::size_t bound) {
  const MToken& token = tokens[pos];
  const bool has_next = pos + 1 < bound;
  if (token.kind == MTokenKind::Identifier) {
    if (equals_ignoring_ascii_case(token.text, "and")) return Operator{MBinaryOp::And, 20, 1};
    if (equals_ignoring_ascii_case(token.text, "or")) return Operator{MBinaryOp::Or, 10, 1};
    if (equals_ignoring_ascii_case(token.text, "as")) return Operator{MBinaryOp::As, 30, 1};
    return std::nullopt;
  }
  if (token.kind != MTokenKind::Symbol) return std::nullopt;
  switch (token.symbol) {
    case '+':
      return Operator{MBinaryOp::Add, 50, 1};
    case '-':
      return Operator{MBinaryOp::Subtract, 50, 1};
    case '*':
      return Operator{MBinaryOp::Multiply, 60, 1};
    case '/':
      return Operator{MBinaryOp::Divide, 60, 1};
    case '&':
      return Operator{MBinaryOp::Concatenate, 40, 1};
    case '=':
      return Operator{MBinaryOp::Equal, 30, 1};
    case '<':
      // The two-token forms come first; otherwise "<>" would be read as "<" followed by a stray
      // ">".
      if (has_next && is_symbol(tokens[pos + 1], '>')) return Operator{MBinaryOp::NotEqual, 30, 2};
      if (has_next && is_symbol(tokens[pos + 1], '='))
        return Operator{MBinaryOp::LessOrEqual, 30, 2};
      return Operator{MBinaryOp::LessThan, 30, 1};
    case '>':
      if (has_next && is_symbol(tokens[pos + 1], '='))
        return Operator{MBinaryOp::GreaterOrEqual, 30, 2};
      return Operator{MBinaryOp::GreaterThan, 30, 1};
    default:
      return std::nullopt;
  }
}

// Copies the tokens, so the tree does not depend on the token list staying alive.
MExpr opaque(MTokenSlice tokens) {
  return MExpr{MExpr::Opaque{std::vector<MToken>(tokens.begin(), tokens.end())}};
}

MExprPtr boxed(MExpr expr) { return std::make_unique<MExpr>(std::move(expr)); }

// Parses slices of one token list whose bracket partners are known.
class SliceParser {
 public:
  // Keeps a pointer and a reference, so the token list and the partner table must outlive the
  // parser.
  SliceParser(MTokenSlice all, const std::vector<std::uint32_t>& partner)
      : base_(all.data()), partner_(partner) {}

  // `level` is the depth of the tree node being built. Recursive calls pass a higher one, so
  // kMaxMDepth bounds the recursion as well as the tree; going past it is reported as
  // UnbalancedBrackets.
  Result parse(MTokenSlice s, std::uint32_t level) {
    if (level > kMaxMDepth) return std::unexpected(MParseError::UnbalancedBrackets);
    if (s.empty()) return std::unexpected(MParseError::NoTokens);
    // Strips parentheses that enclose the whole slice, without spending a level. In "(a)+(b)" the
    // first one closes at token 2, not at the last token 6, so nothing is stripped; "()" is left
    // as it is.
    while (s.size() > 2 && is_symbol(s.front(), '(') && is_symbol(s.back(), ')') &&
           closes_at(s, 0) == s.size() - 1)
      s = s.subspan(1, s.size() - 2);

    // A slice that starts with let is not tried as any other form: a malformed one is an error,
    // not a mismatch.
    if (s.front().kind == MTokenKind::Let) return parse_let(s, level);
    bool try_function = true;
    if (s.size() >= 2 && s.front().kind == MTokenKind::If) {
      // An if without usable then and else parts gives no match and falls through to the later
      // forms.
      if (auto matched = parse_if(s, level)) return std::move(*matched);
    } else if (s.size() >= 2 && s.front().kind == MTokenKind::Each) {
      // The body is the whole rest of the slice, so "each _ + 1" has the body "_ + 1".
      auto body = parse(s.subspan(1), level + 1);
      if (!body) return body;
      return MExpr{MExpr::Each{boxed(std::move(*body))}};
    } else if (s.size() > 1 && is_word(s.front(), "try")) {
      if (auto matched = parse_try(s, level)) return std::move(*matched);
    } else if (s.size() == 1) {
      try_function = false;
    }
    if (try_function) {
      if (auto matched = parse_function_literal(s, level)) return std::move(*matched);
    }
    return parse_operators(s, level);
  }

 private:
  // The index within `s` of the partner of the bracket at `pos`.
  std::size_t closes_at(MTokenSlice s, std::size_t pos) const {
    // Partners are indices into the full list: for a slice that begins at token 4, a partner at 9
    // becomes 5. The partner must lie inside the slice, so slices may be cut only where no inner
    // bracket is open.
    const std::size_t absolute = static_cast<std::size_t>(&s[pos] - base_);
    return partner_[absolute] - static_cast<std::size_t>(s.data() - base_);
  }

  // Some result, or none when the form does not match the slice.
  using Matched = std::optional<Result>;

  Result parse_let(MTokenSlice s, std::uint32_t level) {
    if (s.size() < 2) return std::unexpected(MParseError::LetWithoutIn);
    MExpr::Let let;
    std::size_t pos = 1;
    while (true) {
      if (pos >= s.size()) return std::unexpected(MParseError::LetWithoutIn);
      // Accepted wherever a binding could start, so "let in x" has no bindings and a comma before
      // `in` is allowed.
      if (s[pos].kind == MTokenKind::In) {
        if (pos + 1 >= s.size()) return std::unexpected(MParseError::InvalidLetBinding);
        auto body = parse(s.subspan(pos + 1), level + 1);
        if (!body) return body;
        let.body = boxed(std::move(*body));
        return MExpr{std::move(let)};
      }
      if (s[pos].kind != MTokenKind::Identifier)
        return std::unexpected(MParseError::InvalidLetBinding);
      if (pos + 2 >= s.size() || !is_symbol(s[pos + 1], '='))
        return std::unexpected(MParseError::InvalidLetBinding);
      const std::size_t value_begin = pos + 2;
      std::size_t value_end = value_begin;
      Depths depths;
      for (; value_end < s.size(); ++value_end) {
        const MToken& token = s[value_end];
        // Only a comma or `in` outside nested brackets and lets ends the value. In "let a = let b
        // = 1 in b in a" the first `in` closes the inner let and the second ends the value of a.
        if (depths.at_zero() && (is_symbol(token, ',') || token.kind == MTokenKind::In)) break;
        depths.step(token);
      }
      if (value_end == value_begin) return std::unexpected(MParseError::InvalidLetBinding);
      auto value = parse(s.subspan(value_begin, value_end - value_begin), level + 1);
      if (!value) return value;
      // Bindings keep their written order, and a repeated name is kept twice.
      let.bindings.push_back(MNamedExpr{s[pos].text, boxed(std::move(*value))});
      pos = value_end;
      if (pos < s.size() && is_symbol(s[pos], ',')) ++pos;
    }
  }

  Matched parse_if(MTokenSlice s, std::uint32_t level) {
    std::optional<std::size_t> then_pos;
    std::optional<std::size_t> else_pos;
    Depths depths;
    // Counts the inner ifs still waiting for their else. In "if a then if b then c else d else e"
    // the inner if raises it to 1, the first else takes it back to 0, and the second else is the
    // one looked for.
    std::uint32_t nested = 0;
    for (std::size_t pos = 1; pos < s.size(); ++pos) {
      const MToken& token = s[pos];
      if (depths.at_zero()) {
        if (token.kind == MTokenKind::If) {
          ++nested;
        } else if (token.kind == MTokenKind::Then && nested == 0 && !then_pos) {
          then_pos = pos;
          depths = Depths{};
          continue;
        } else if (token.kind == MTokenKind::Else) {
          if (nested == 0) {
            else_pos = pos;
            break;
          }
          --nested;
        }
      }
      depths.step(token);
    }
    // A missing keyword or an empty part is no match. For "if a then b else c" the positions are 2
    // and 4, which cuts out tokens 1, 3 and 5.
    if (!then_pos || !else_pos || *then_pos == 1 || *else_pos == *then_pos + 1 ||
        *else_pos + 1 >= s.size())
      return std::nullopt;
    auto cond = parse(s.subspan(1, *then_pos - 1), level + 1);
    if (!cond) return cond;
    auto then_branch = parse(s.subspan(*then_pos + 1, *else_pos - *then_pos - 1), level + 1);
    if (!then_branch) return then_branch;
    // The else branch runs to the end of the slice, so in "if a then b else c + 1" the sum belongs
    // to it.
    auto else_branch = parse(s.subspan(*else_pos + 1), level + 1);
    if (!else_branch) return else_branch;
    return Result(MExpr{MExpr::IfThenElse{boxed(std::move(*cond)), boxed(std::move(*then_branch)),
                                          boxed(std::move(*else_branch))}});
  }

  Matched parse_try(MTokenSlice s, std::uint32_t level) {
    Depths depths;
    for (std::size_t pos = 1; pos < s.size(); ++pos) {
      // Splits at the first "otherwise" outside brackets; an empty side is no match.
      if (depths.brackets == 0 && is_word(s[pos], "otherwise")) {
        if (pos == 1 || pos + 1 >= s.size()) return std::nullopt;
        auto body = parse(s.subspan(1, pos - 1), level + 1);
        if (!body) return body;
        auto handler = parse(s.subspan(pos + 1), level + 1);
        if (!handler) return handler;
        return Result(
            MExpr{MExpr::TryOtherwise{boxed(std::move(*body)), boxed(std::move(*handler))}});
      }
      depths.step(s[pos]);
    }
    // A try without "otherwise" does not match here and goes on to the later forms.
    return std::nullopt;
  }

  // The first "=" directly followed by ">" at bracket depth 0.
  static std::optional<std::size_t> find_arrow(MTokenSlice s) {
    Depths depths;
    for (std::size_t pos = 0; pos + 1 < s.size(); ++pos) {
      if (depths.brackets == 0 && is_symbol(s[pos], '=') && is_symbol(s[pos + 1], '>')) return pos;
      depths.step(s[pos]);
    }
    return std::nullopt;
  }

  // For "(x as number) as text => x" the ")" is token 4 and the arrow token 7: tokens 1 to 3 are
  // the parameter, 5 and 6 the return type, and the body starts at 9, past both tokens of the
  // arrow.
  Matched parse_function_literal(MTokenSlice s, std::uint32_t level) {
    const std::optional<std::size_t> arrow = find_arrow(s);
    if (!arrow || !is_symbol(s.front(), '(') || *arrow < 2) return std::nullopt;
    const std::size_t close = closes_at(s, 0);
    if (close > *arrow - 1) return std::nullopt;

    MExpr::FunctionLiteral function;
    // For "()" `close` is 1. Splitting the empty inside would give one empty piece and spoil the
    // match.
    if (close > 1) {
      for (MTokenSlice piece : split_top_level_commas(s.subspan(1, close - 1))) {
        if (piece.empty()) return std::nullopt;
        std::optional<std::string> name = keyword_token_text(piece.front());
        if (!name) return std::nullopt;
        if (piece.size() == 1) {
          function.params.push_back(MParam{std::move(*name), std::nullopt});
          continue;
        }
        // A parameter longer than its name needs an "as" with a dotted type name after it, or the
        // form does not match.
        std::optional<std::string> type;
        for (std::size_t pos = 1; pos < piece.size(); ++pos) {
          if (!is_as_keyword(piece[pos])) continue;
          type = parse_type_name(piece.subspan(pos + 1));
          if (!type) return std::nullopt;
          break;
        }
        if (!type) return std::nullopt;
        function.params.push_back(MParam{std::move(*name), std::move(type)});
      }
    }
    if (close + 1 != *arrow) {
      const MTokenSlice written = s.subspan(close + 1, *arrow - close - 1);
      if (written.size() < 2 || !is_as_keyword(written.front())) return std::nullopt;
      function.return_type = parse_type_name(written.subspan(1));
      if (!function.return_type) return std::nullopt;
    }
    if (*arrow + 2 >= s.size()) return std::nullopt;
    // The body runs to the end of the slice, so in "(x) => x + 1" the sum is inside the function.
    auto body = parse(s.subspan(*arrow + 2), level + 1);
    if (!body) return body;
    function.body = boxed(std::move(*body));
    return Result(MExpr{std::move(function)});
  }

  // Whether the "(" at `pos` opens a function literal: its ")" is directly
  // followed by "=" and ">".
  bool opens_function_literal(MTokenSlice s, std::size_t pos) const {
    if (!is_symbol(s[pos], '(')) return false;
    const std::size_t close = closes_at(s, pos);
    return close + 2 < s.size() && is_symbol(s[close + 1], '=') && is_symbol(s[close + 2], '>');
  }

  Result parse_operators(MTokenSlice s, std::uint32_t level) {
    // The search for operators ends where a form begins that reaches to the end of the slice. In
    // "a + if b then c else d + e" the bound is token 2, so only the first "+" can split and the
    // second stays in the else branch. Position 0 is exempt, since a bound of 0 would hide all
    // operators.
    std::size_t bound = s.size();
    {
      Depths depths;
      for (std::size_t pos = 0; pos < s.size(); ++pos) {
        const MToken& token = s[pos];
        if (pos > 0 && depths.brackets == 0 &&
            (token.kind == MTokenKind::Let || token.kind == MTokenKind::If ||
             token.kind == MTokenKind::Each || is_word(token, "try") ||
             opens_function_literal(s, pos))) {
          bound = pos;
          break;
        }
        depths.step(token);
      }
    }
    std::optional<std::pair<std::size_t, Operator>> chosen;
    Depths depths;
    for (std::size_t pos = 0; pos < bound; ++pos) {
      // Counting brackets is enough: a later let lies past the bound, and a slice that starts with
      // let never gets here.
      if (depths.brackets == 0) {
        if (auto op = operator_at(s, pos, bound)) {
          // Splits at the loosest operator, and at the last one among equals: "a + b * c" splits
          // at "+", and "a - b - c" at the second "-", giving (a - b) - c. An operator needs
          // tokens on both sides, so a leading sign is left for the unary step.
          if (pos > 0 && pos + op->length < s.size() &&
              (!chosen || op->level <= chosen->second.level))
            chosen.emplace(pos, *op);
          // Steps over the second token of a pair. Otherwise the ">" of "a <> b" would count as an
          // operator of the same level and replace the "<>".
          pos += op->length - 1;
          continue;
        }
      }
      depths.step(s[pos]);
    }
    if (chosen) {
      const auto [pos, op] = *chosen;
      const MTokenSlice right = s.subspan(pos + op.length);
      if (op.op == MBinaryOp::As) {
        // The right side of "as" must be a dotted name, not an expression. If it is not, the slice
        // is not split at another operator but goes on to parse_containers.
        if (std::optional<std::string> type = parse_type_name(right)) {
          auto left = parse(s.first(pos), level + 1);
          if (!left) return left;
          return MExpr{MExpr::TypeAscription{boxed(std::move(*left)), std::move(*type)}};
        }
        return parse_containers(s, level);
      }
      auto left = parse(s.first(pos), level + 1);
      if (!left) return left;
      auto right_tree = parse(right, level + 1);
      if (!right_tree) return right_tree;
      return MExpr{MExpr::BinaryOp{op.op, boxed(std::move(*left)), boxed(std::move(*right_tree))}};
    }
    // Reached only when no binary operator splits the slice, so unary operators bind tighter: "-a
    // + b" is (-a) + b, and "not a and b" is (not a) and b.
    if (s.size() >= 2) {
      std::optional<MUnaryOp> unary;
      if (is_symbol(s.front(), '-')) {
        // "-5" becomes a single literal, while "-x" and "-(5)" become Negate nodes. The
        // dereference relies on parse_literal_tokens accepting exactly this pair.
        if (s.size() == 2 && s[1].kind == MTokenKind::Number)
          return MExpr{MExpr::Literal{*parse_literal_tokens(s)}};
        unary = MUnaryOp::Negate;
      } else if (is_symbol(s.front(), '+')) {
        unary = MUnaryOp::Plus;
      } else if (is_word(s.front(), "not")) {
        unary = MUnaryOp::Not;
      }
      if (unary) {
        auto operand = parse(s.subspan(1), level + 1);
        if (!operand) return operand;
        return MExpr{MExpr::UnaryOp{*unary, boxed(std::move(*operand))}};
      }
    }
    return parse_containers(s, level);
  }

  // Records, lists, short slices, access suffixes, calls, then Opaque.
  Result parse_containers(MTokenSlice s, std::uint32_t level) {
    // The first bracket must close at the last token. "[a=1][b]" also starts and ends with square
    // brackets but is an access, not a record.
    const bool enclosed = s.size() >= 2 && is_opener(s.front()) && closes_at(s, 0) == s.size() - 1;
    if (enclosed && is_symbol(s.front(), '[')) {
      // "[Name]" has no "=", so it is no record; nothing stands before its bracket either, so it
      // ends up Opaque.
      if (auto record = parse_record(s, level)) return std::move(*record);
    }
    if (enclosed && is_symbol(s.front(), '{')) {
      if (auto list = parse_list(s, level)) return std::move(*list);
    }
    if (s.size() <= 2) {
      // Literals come before names, so that true, false and null do not become identifiers.
      if (auto literal = parse_literal_tokens(s)) return MExpr{MExpr::Literal{std::move(*literal)}};
      if (s.size() == 1) {
        if (std::optional<std::string> word = keyword_token_text(s.front()))
          return MExpr{MExpr::Identifier{std::move(*word)}};
      }
      return opaque(s);
    }
    if (auto access = parse_access(s, level)) return std::move(*access);
    if (auto call = parse_call(s, level)) return std::move(*call);
    return opaque(s);
  }

  Matched parse_record(MTokenSlice s, std::uint32_t level) {
    MExpr::Record record;
    // Handled before the split, which would return one empty piece for "[]".
    if (s.size() == 2) return Result(MExpr{std::move(record)});
    const std::vector<MTokenSlice> pieces = split_top_level_commas(s.subspan(1, s.size() - 2));
    std::vector<std::string> names;
    // All names are checked before any value is parsed, so brackets that are no record fall back
    // to the later forms instead of failing on an error in some value.
    for (MTokenSlice piece : pieces) {
      if (piece.size() < 3 || !is_symbol(piece[1], '=')) return std::nullopt;
      std::optional<std::string> name = piece.front().kind == MTokenKind::Text
                                            ? std::optional<std::string>(piece.front().text)
                                            : keyword_token_text(piece.front());
      if (!name) return std::nullopt;
      names.push_back(std::move(*name));
    }
    record.fields.reserve(pieces.size());
    for (std::size_t field = 0; field < pieces.size(); ++field) {
      auto value = parse(pieces[field].subspan(2), level + 1);
      if (!value) return value;
      record.fields.push_back(MNamedExpr{std::move(names[field]), boxed(std::move(*value))});
    }
    return Result(MExpr{std::move(record)});
  }

  Matched parse_list(MTokenSlice s, std::uint32_t level) {
    MExpr::List list;
    if (s.size() == 2) return Result(MExpr{std::move(list)});
    const std::vector<MTokenSlice> pieces = split_top_level_commas(s.subspan(1, s.size() - 2));
    // An empty piece, as after the comma in "{1,}", means this is no list.
    for (MTokenSlice piece : pieces)
      if (piece.empty()) return std::nullopt;
    list.items.reserve(pieces.size());
    for (MTokenSlice piece : pieces) {
      auto item = parse(piece, level + 1);
      if (!item) return item;
      list.items.push_back(std::move(*item));
    }
    return Result(MExpr{std::move(list)});
  }

  Matched parse_access(MTokenSlice s, std::uint32_t level) {
    struct Suffix {
      MAccessKind kind;
      MTokenSlice key;
    };
    std::vector<Suffix> suffixes;  // outermost first
    std::size_t end = s.size();
    // Peels suffixes off the end. "a[b]{0}" first gives the Item key "0" and then the Field key
    // "b", and stops with `end` at 1, where the one token left is the base.
    while (is_symbol(s[end - 1], ']') || is_symbol(s[end - 1], '}')) {
      const std::size_t opener = closes_at(s, end - 1);
      // A bracket that opens the slice has nothing before it to access.
      if (opener == 0) return std::nullopt;
      suffixes.push_back(Suffix{is_symbol(s[end - 1], ']') ? MAccessKind::Field : MAccessKind::Item,
                                s.subspan(opener + 1, end - opener - 2)});
      end = opener;
      if (end < 2) break;
    }
    if (suffixes.empty()) return std::nullopt;
    // Each access is one level of the tree: a long run of suffixes fails
    // here rather than building a tree deeper than the bound.
    if (level + suffixes.size() > kMaxMDepth)
      return Result(std::unexpected(MParseError::UnbalancedBrackets));
    const auto depth = static_cast<std::uint32_t>(suffixes.size());
    // The base lies below all the accesses in the tree, hence the added depth.
    auto tree = parse(s.first(end), level + depth);
    if (!tree) return tree;
    // Goes from the innermost suffix outwards, each access wrapping the tree so far: for "a[b]{0}"
    // the field access is built first and the item access around it. The access for `step` sits at
    // level + step, so its key is one deeper.
    for (std::size_t step = suffixes.size(); step-- > 0;) {
      const Suffix& suffix = suffixes[step];
      if (suffix.key.empty()) return std::nullopt;
      auto key = parse(suffix.key, level + static_cast<std::uint32_t>(step) + 1);
      if (!key) return key;
      tree = MExpr{MExpr::Access{boxed(std::move(*tree)), suffix.kind, boxed(std::move(*key))}};
    }
    return Result(std::move(*tree));
  }

  Matched parse_call(MTokenSlice s, std::uint32_t level) {
    if (is_symbol(s.front(), '(')) return std::nullopt;
    std::optional<std::size_t> open;
    Depths depths;
    for (std::size_t pos = 0; pos < s.size(); ++pos) {
      if (depths.at_zero() && is_symbol(s[pos], '(')) {
        open = pos;
        break;
      }
      depths.step(s[pos]);
    }
    // The first "(" must close at the last token: in "f(a)(b)" it closes at token 3 of 0 to 6,
    // which is no match.
    if (!open || *open == 0 || !is_symbol(s.back(), ')') || closes_at(s, *open) != s.size() - 1)
      return std::nullopt;
    std::optional<std::string> name = parse_identifier_path(s.first(*open));
    if (!name) return std::nullopt;
    MExpr::FunctionCall call{std::move(*name), {}};
    const MTokenSlice inside = s.subspan(*open + 1, s.size() - *open - 2);
    // With nothing between the parentheses the split would return one empty piece, so "f()" skips
    // it and keeps no arguments.
    if (!inside.empty()) {
      const std::vector<MTokenSlice> pieces = split_top_level_commas(inside);
      for (MTokenSlice piece : pieces)
        if (piece.empty()) return std::nullopt;
      call.args.reserve(pieces.size());
      for (MTokenSlice piece : pieces) {
        auto arg = parse(piece, level + 1);
        if (!arg) return arg;
        call.args.push_back(std::move(*arg));
      }
    }
    return Result(MExpr{std::move(call)});
  }

  const MToken* base_;
  const std::vector<std::uint32_t>& partner_;
};

}  // namespace

// Returns at least one piece: no tokens give one empty slice, and a comma at the end gives an
// empty last one, so callers must check for empty pieces. Commas inside a let do not split: "let a
// = 1, b = 2 in a, 3" gives two pieces, cut at the second comma.
std::vector<MTokenSlice> split_top_level_commas(MTokenSlice tokens) {
  std::vector<MTokenSlice> pieces;
  std::size_t begin = 0;
  Depths depths;
  for (std::size_t pos = 0; pos < tokens.size(); ++pos) {
    if (depths.at_zero() && is_symbol(tokens[pos], ',')) {
      pieces.push_back(tokens.subspan(begin, pos - begin));
      begin = pos + 1;
      continue;
    }
    depths.step(tokens[pos]);
  }
  pieces.push_back(tokens.subspan(begin));
  return pieces;
}

// Lets if, then, else and each serve as names where a name is expected. let and in are not among
// them and give nothing, like numbers, texts and symbols.
std::optional<std::string> keyword_token_text(const MToken& token) {
  switch (token.kind) {
    case MTokenKind::If:
      return "if";
    case MTokenKind::Then:
      return "then";
    case MTokenKind::Else:
      return "else";
    case MTokenKind::Each:
      return "each";
    case MTokenKind::Identifier:
      return token.text;
    default:
      return std::nullopt;
  }
}

bool is_as_keyword(const MToken& token) { return is_word(token, "as"); }

std::optional<std::string> parse_identifier_path(MTokenSlice tokens) {
  // Names and dots alternate, so a path has an odd number of tokens: "a.b.c" has 5.
  if (tokens.empty() || tokens.size() % 2 == 0) return std::nullopt;
  std::string path;
  for (std::size_t pos = 0; pos < tokens.size(); pos += 2) {
    if (tokens[pos].kind != MTokenKind::Identifier) return std::nullopt;
    if (pos > 0) {
      if (!is_symbol(tokens[pos - 1], '.')) return std::nullopt;
      path += '.';
    }
    path += tokens[pos].text;
  }
  return path;
}

std::optional<std::string> parse_type_name(MTokenSlice tokens) {
  std::optional<std::string> path = parse_identifier_path(tokens);
  if (!path) return std::nullopt;
  // Lower case makes type names that differ only in ASCII case equal: "Int64.Type" becomes
  // "int64.type".
  return ascii_lower(*path);
}

// Numbers stay as the token's text and are not converted; a minus sign is put in front, so the
// tokens "-" and "5" give "-5". The last member carries the value of true or false and means
// nothing for the other kinds.
std::optional<MLiteral> parse_literal_tokens(MTokenSlice tokens) {
  if (tokens.size() == 2) {
    if (is_symbol(tokens[0], '-') && tokens[1].kind == MTokenKind::Number)
      return MLiteral{MLiteralKind::Number, "-" + tokens[1].text, false};
    return std::nullopt;
  }
  if (tokens.size() != 1) return std::nullopt;
  const MToken& token = tokens.front();
  if (token.kind == MTokenKind::Number) return MLiteral{MLiteralKind::Number, token.text, false};
  if (token.kind == MTokenKind::Text) return MLiteral{MLiteralKind::Text, token.text, false};
  if (is_word(token, "true")) return MLiteral{MLiteralKind::Logical, {}, true};
  if (is_word(token, "false")) return MLiteral{MLiteralKind::Logical, {}, false};
  if (is_word(token, "null")) return MLiteral{MLiteralKind::Null, {}, false};
  return std::nullopt;
}

std::expected<MExpr, MParseError> parse_m_expression(std::string_view text) {
  auto lexed = lex_m(text);
  if (!lexed) return std::unexpected(lexed.error());
  // `lexed` owns the tokens and partners the parser points at, and it lives until the parse is
  // done.
  return SliceParser(lexed->tokens, lexed->partner).parse(lexed->tokens, 0);
}

}  // namespace gridlark
