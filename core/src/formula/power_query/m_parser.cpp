#include "core/src/formula/power_query/m_parser.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/src/model/common/page_release.h"
#include "core/src/model/common/ascii_case.h"

namespace gridlark {
namespace {

using Result = std::expected<MExpr, MParseError>;

bool is_symbol(const MLexedToken& token, char symbol) { return token.is_symbol(symbol); }

bool is_opener(const MLexedToken& token) {
  return is_symbol(token, '(') || is_symbol(token, '[') || is_symbol(token, '{');
}

bool is_closer(const MLexedToken& token) {
  return is_symbol(token, ')') || is_symbol(token, ']') || is_symbol(token, '}');
}

bool is_word(const MLexedToken& token, const MTokenTexts& texts, std::string_view lower) {
  return token.kind() == MTokenKind::Identifier && equals_ignoring_ascii_case(token.text(texts), lower);
}

// The bracket depth and the let depth before each token of a walk; neither
// goes below zero.
struct Depths {
  std::uint32_t brackets = 0;
  std::uint32_t lets = 0;

  bool at_zero() const { return brackets == 0 && lets == 0; }
  void step(const MLexedToken& token) {
    if (is_opener(token)) {
      ++brackets;
    } else if (is_closer(token)) {
      if (brackets > 0) --brackets;
    } else if (token.kind() == MTokenKind::Let) {
      ++lets;
    } else if (token.kind() == MTokenKind::In) {
      if (lets > 0) --lets;
    }
  }
};

struct Operator {
  MBinaryOp op;
  std::uint32_t level;
  std::size_t length;  // tokens: 1, or 2 for "<>", "<=", ">="
};

// The operator spelled at `pos` of `tokens`, looking no further than `bound`
// for the second token of a two-token operator.
std::optional<Operator> operator_at(MTokenSlice tokens, const MTokenTexts& texts, std::size_t pos, std::size_t bound) {
  const MLexedToken& token = tokens[pos];
  const bool has_next = pos + 1 < bound;
  if (token.kind() == MTokenKind::Identifier) {
    if (equals_ignoring_ascii_case(token.text(texts), "and")) return Operator{MBinaryOp::And, 20, 1};
    if (equals_ignoring_ascii_case(token.text(texts), "or")) return Operator{MBinaryOp::Or, 10, 1};
    if (equals_ignoring_ascii_case(token.text(texts), "as")) return Operator{MBinaryOp::As, 30, 1};
    return std::nullopt;
  }
  if (token.kind() != MTokenKind::Symbol) return std::nullopt;
  switch (token.symbol()) {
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

MExpr opaque(MTokenSlice tokens, const MTokenTexts& texts) {
  std::vector<MToken> kept;
  kept.reserve(tokens.size());
  for (const MLexedToken& token : tokens) kept.push_back(MToken{token.text(texts), token.symbol(), token.kind()});
  return MExpr{MExpr::Opaque{std::move(kept)}};
}

MExprPtr boxed(MExpr expr) { return std::make_unique<MExpr>(std::move(expr)); }

// What a run of tokens does to the let depth, which counts up at each let
// and down at each in but never below zero: entered at x, it leaves
// max(x + rise, floor).
struct LetEffect {
  std::int64_t rise = 0;
  std::int64_t floor = 0;

  std::uint64_t apply(std::uint64_t lets) const {
    return static_cast<std::uint64_t>(std::max(static_cast<std::int64_t>(lets) + rise, floor));
  }
  // This run, then `next`.
  void then(const LetEffect& next) {
    floor = std::max(floor + next.rise, next.floor);
    rise += next.rise;
  }
};

struct GroupLets {
  std::uint32_t opener;
  LetEffect effect;
};

// A let and the in that brings the let depth back below it, at the same
// bracket level: the innermost open bracket group is the same at both.
struct LetSpan {
  std::uint32_t let;
  std::uint32_t in;
};

// What the walks over slices skip, by position: bracket groups whose let
// effect is not nothing (a let or an in without its partner inside the
// group; nearly every text has none), and each let's span that ends at its
// own bracket level.
struct LetIndex {
  std::vector<GroupLets> groups;
  std::vector<LetSpan> spans;
};

LetIndex index_lets(MTokenSlice all) {
  LetIndex out;
  struct OpenLet {
    std::uint32_t let;
    std::uint32_t group;  // the opener of the innermost open group at the let
  };
  constexpr std::uint32_t kTop = UINT32_MAX;
  std::vector<GroupLets> open;
  std::vector<OpenLet> lets;
  const auto innermost = [&] { return open.empty() ? kTop : open.back().opener; };
  for (std::size_t pos = 0; pos < all.size(); ++pos) {
    const MLexedToken& token = all[pos];
    const auto at = static_cast<std::uint32_t>(pos);
    if (is_opener(token)) {
      open.push_back(GroupLets{at, {}});
    } else if (is_closer(token)) {
      if (open.empty() || token.partner() != open.back().opener) continue;
      const GroupLets group = open.back();
      open.pop_back();
      if (group.effect.rise != 0 || group.effect.floor != 0) out.groups.push_back(group);
      if (!open.empty()) open.back().effect.then(group.effect);
    } else if (token.kind() == MTokenKind::Let) {
      if (!open.empty()) open.back().effect.then(LetEffect{1, 0});
      lets.push_back(OpenLet{at, innermost()});
    } else if (token.kind() == MTokenKind::In) {
      if (!open.empty()) open.back().effect.then(LetEffect{-1, 0});
      if (lets.empty()) continue;
      const OpenLet let = lets.back();
      lets.pop_back();
      if (let.group == innermost()) out.spans.push_back(LetSpan{let.let, at});
    }
  }
  std::sort(out.groups.begin(), out.groups.end(),
            [](const GroupLets& a, const GroupLets& b) { return a.opener < b.opener; });
  std::sort(out.spans.begin(), out.spans.end(), [](const LetSpan& a, const LetSpan& b) { return a.let < b.let; });
  return out;
}

// Parses slices of one token list whose bracket partners are known.
//
// The tokens of a list's items, a record's fields and a let's bindings are
// read once they are parsed by no later step of the parse but a retry of a
// form that gives up after parsing its parts, which only an access with an
// empty key can: so the whole pages of tokens below the item just parsed go
// back to the system while the tree grows, unless such a retry may come. A
// long query's tokens would else be held until its whole tree is built, the
// most of its memory but for the tree.
class SliceParser {
 public:
  SliceParser(MTokenSlice all, MTokenTexts texts, MTextStore& store)
      : base_(all.data()),
        texts_(texts),
        lets_(index_lets(all)),
        store_(store),
        released_(all.data()) {}

  Result parse(MTokenSlice s, std::uint32_t level) {
    if (level > kMaxMDepth) return std::unexpected(MParseError::UnbalancedBrackets);
    if (s.empty()) return std::unexpected(MParseError::NoTokens);
    while (s.size() > 2 && is_symbol(s.front(), '(') && is_symbol(s.back(), ')') &&
           closes_at(s, 0) == s.size() - 1)
      s = s.subspan(1, s.size() - 2);

    if (s.front().kind() == MTokenKind::Let) return parse_let(s, level);
    bool try_function = true;
    if (s.size() >= 2 && s.front().kind() == MTokenKind::If) {
      if (auto matched = parse_if(s, level)) return std::move(*matched);
    } else if (s.size() >= 2 && s.front().kind() == MTokenKind::Each) {
      auto body = parse(s.subspan(1), level + 1);
      if (!body) return body;
      return MExpr{MExpr::Each{boxed(std::move(*body))}};
    } else if (s.size() > 1 && is_word(s.front(), texts_, "try")) {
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
    return s[pos].partner() - static_cast<std::size_t>(s.data() - base_);
  }

  // The let depth after the group that the opener at `pos` of `s` opens,
  // entered at `lets`.
  std::uint64_t lets_after_group(MTokenSlice s, std::size_t pos, std::uint64_t lets) const {
    if (lets_.groups.empty()) return lets;
    const auto absolute = static_cast<std::uint32_t>(&s[pos] - base_);
    const auto found = std::lower_bound(lets_.groups.begin(), lets_.groups.end(), absolute,
                                        [](const GroupLets& group, std::uint32_t at) { return group.opener < at; });
    if (found == lets_.groups.end() || found->opener != absolute) return lets;
    return found->effect.apply(lets);
  }

  // The index within `s` just past the in that closes the span of the let
  // at `pos`, when the span ends at the let's bracket level.
  std::optional<std::size_t> after_let_span(MTokenSlice s, std::size_t pos) const {
    const auto absolute = static_cast<std::uint32_t>(&s[pos] - base_);
    const auto found = std::lower_bound(lets_.spans.begin(), lets_.spans.end(), absolute,
                                        [](const LetSpan& span, std::uint32_t at) { return span.let < at; });
    if (found == lets_.spans.end() || found->let != absolute) return std::nullopt;
    return std::size_t{found->in} + 1 - static_cast<std::size_t>(s.data() - base_);
  }

  // The first position from `from` on, outside every bracket group of `s`,
  // where `stop(pos, depths)` holds (depths as before the token), else
  // s.size(). Groups are skipped whole through their partners, so a walk
  // costs the tokens outside them, not the ones within: slices nested deep
  // are walked once per level, not once per enclosing level. With
  // `kAtZero`, `stop` holds only at let depth 0 and has no effect elsewhere,
  // so a let's span is skipped whole too.
  template <bool kAtZero = false, class Stop>
  std::size_t first_outside_groups(MTokenSlice s, std::size_t from, Depths depths, Stop&& stop) const {
    for (std::size_t pos = from; pos < s.size();) {
      if (stop(pos, depths)) return pos;
      if (kAtZero && depths.lets == 0 && s[pos].kind() == MTokenKind::Let) {
        if (const std::optional<std::size_t> after = after_let_span(s, pos)) {
          pos = *after;
          continue;
        }
      }
      if (is_opener(s[pos])) {
        depths.lets = lets_after_group(s, pos, depths.lets);
        pos = closes_at(s, pos) + 1;
        continue;
      }
      depths.step(s[pos]);
      ++pos;
    }
    return s.size();
  }

  // Calls `piece` on each piece between the "," symbols at bracket depth 0
  // and let depth 0, in order, while it returns true; whether it always did.
  // Lists and records walk their pieces twice rather than collect them: a
  // slice per item of a long list would cost as much as its tokens.
  template <class Piece>
  bool each_piece(MTokenSlice tokens, Piece&& piece) const {
    for (std::size_t begin = 0;;) {
      const std::size_t comma = first_outside_groups<true>(tokens, begin, Depths{}, [&](std::size_t pos, const Depths& depths) {
        return depths.at_zero() && is_symbol(tokens[pos], ',');
      });
      if (!piece(tokens.subspan(begin, comma - begin))) return false;
      if (comma == tokens.size()) return true;
      begin = comma + 1;
    }
  }

  std::vector<MTokenSlice> split_commas(MTokenSlice tokens) const {
    std::vector<MTokenSlice> pieces;
    each_piece(tokens, [&](MTokenSlice piece) {
      pieces.push_back(piece);
      return true;
    });
    return pieces;
  }

  // The items of a list or the arguments of a call, each piece of `inside`
  // parsed in order. None when a piece is empty, as the slice is then not of
  // that form; the first error of an item.
  std::optional<std::expected<MArray<MExpr>, MParseError>> parse_items(MTokenSlice inside,
                                                                            std::uint32_t level) {
    std::size_t count = 0;
    if (!each_piece(inside, [&](MTokenSlice piece) { return ++count, !piece.empty(); })) return std::nullopt;
    MArray<MExpr> items;
    items.reserve(count);
    std::optional<MParseError> failed;
    each_piece(inside, [&](MTokenSlice piece) {
      auto item = parse(piece, level + 1);
      if (!item) {
        failed = item.error();
        return false;
      }
      items.push_back(std::move(*item));
      release_before(piece.data() + piece.size());
      return true;
    });
    if (failed) return std::unexpected(*failed);
    return items;
  }

  // Some result, or none when the form does not match the slice.
  using Matched = std::optional<Result>;

  // The end of the binding value that starts at `begin`: the first "," or
  // in at depth 0.
  std::size_t let_value_end(MTokenSlice s, std::size_t begin) const {
    return first_outside_groups<true>(s, begin, Depths{}, [&](std::size_t at, const Depths& depths) {
      return depths.at_zero() && (is_symbol(s[at], ',') || s[at].kind() == MTokenKind::In);
    });
  }

  // The bindings parse_let reads from `s`, found by its walk without parsing
  // them, so that the bindings of a long let are sized once: a growing list
  // would hold up to twice their room at the end of the parse, when the tree
  // is largest.
  std::size_t count_bindings(MTokenSlice s) const {
    std::size_t count = 0;
    for (std::size_t pos = 1;
         pos + 2 < s.size() && s[pos].kind() == MTokenKind::Identifier && is_symbol(s[pos + 1], '=');) {
      const std::size_t end = let_value_end(s, pos + 2);
      if (end == pos + 2) break;
      ++count;
      pos = end;
      if (pos < s.size() && is_symbol(s[pos], ',')) ++pos;
    }
    return count;
  }

  // Gives the token list below `end` back to the system, unless a form that
  // may parse it again is being parsed.
  void release_before(const MLexedToken* end) {
    if (retry_forms_ == 0) released_.release_before(end);
  }

  Result parse_let(MTokenSlice s, std::uint32_t level) {
    if (s.size() < 2) return std::unexpected(MParseError::LetWithoutIn);
    MExpr::Let let;
    let.bindings.reserve(count_bindings(s));
    std::size_t pos = 1;
    while (true) {
      if (pos >= s.size()) return std::unexpected(MParseError::LetWithoutIn);
      if (s[pos].kind() == MTokenKind::In) {
        if (pos + 1 >= s.size()) return std::unexpected(MParseError::InvalidLetBinding);
        auto body = parse(s.subspan(pos + 1), level + 1);
        if (!body) return body;
        let.body = boxed(std::move(*body));
        return MExpr{std::move(let)};
      }
      if (s[pos].kind() != MTokenKind::Identifier)
        return std::unexpected(MParseError::InvalidLetBinding);
      if (pos + 2 >= s.size() || !is_symbol(s[pos + 1], '='))
        return std::unexpected(MParseError::InvalidLetBinding);
      const std::size_t value_begin = pos + 2;
      const std::size_t value_end = let_value_end(s, value_begin);
      if (value_end == value_begin) return std::unexpected(MParseError::InvalidLetBinding);
      const std::string_view name = s[pos].text(texts_);
      auto value = parse(s.subspan(value_begin, value_end - value_begin), level + 1);
      if (!value) return value;
      let.bindings.push_back(MNamedExpr{name, std::move(*value)});
      release_before(s.data() + value_end);
      pos = value_end;
      if (pos < s.size() && is_symbol(s[pos], ',')) ++pos;
    }
  }

  Matched parse_if(MTokenSlice s, std::uint32_t level) {
    std::optional<std::size_t> then_pos;
    std::optional<std::size_t> else_pos;
    std::uint32_t nested = 0;
    // The then at depth 0 outside nested ifs, then the else from there on
    // (depths counted afresh after the then).
    const auto branch_word = [&](std::size_t pos, const Depths& depths) {
      if (!depths.at_zero()) return false;
      const MLexedToken& token = s[pos];
      if (token.kind() == MTokenKind::If) {
        ++nested;
      } else if (token.kind() == MTokenKind::Then && nested == 0 && !then_pos) {
        return true;
      } else if (token.kind() == MTokenKind::Else) {
        if (nested == 0) return true;
        --nested;
      }
      return false;
    };
    std::size_t pos = first_outside_groups<true>(s, 1, Depths{}, branch_word);
    if (pos < s.size() && s[pos].kind() == MTokenKind::Then) {
      then_pos = pos;
      pos = first_outside_groups<true>(s, pos + 1, Depths{}, branch_word);
    }
    if (pos < s.size()) else_pos = pos;
    if (!then_pos || !else_pos || *then_pos == 1 || *else_pos == *then_pos + 1 ||
        *else_pos + 1 >= s.size())
      return std::nullopt;
    auto cond = parse(s.subspan(1, *then_pos - 1), level + 1);
    if (!cond) return cond;
    auto then_branch = parse(s.subspan(*then_pos + 1, *else_pos - *then_pos - 1), level + 1);
    if (!then_branch) return then_branch;
    auto else_branch = parse(s.subspan(*else_pos + 1), level + 1);
    if (!else_branch) return else_branch;
    return Result(MExpr{MExpr::IfThenElse{boxed(std::move(*cond)), boxed(std::move(*then_branch)),
                                          boxed(std::move(*else_branch))}});
  }

  Matched parse_try(MTokenSlice s, std::uint32_t level) {
    const std::size_t pos = first_outside_groups(
        s, 1, Depths{}, [&](std::size_t at, const Depths&) { return is_word(s[at], texts_, "otherwise"); });
    if (pos == s.size()) return std::nullopt;
    if (pos == 1 || pos + 1 >= s.size()) return std::nullopt;
    auto body = parse(s.subspan(1, pos - 1), level + 1);
    if (!body) return body;
    auto handler = parse(s.subspan(pos + 1), level + 1);
    if (!handler) return handler;
    return Result(MExpr{MExpr::TryOtherwise{boxed(std::move(*body)), boxed(std::move(*handler))}});
  }

  // The "=" of the "=>" that follows the parameters closing at `close`,
  // directly or after "as" and a type name; none when anything else comes
  // first, since no other tokens may stand between the two.
  std::optional<std::size_t> arrow_after(MTokenSlice s, std::size_t close) {
    std::size_t pos = close + 1;
    if (pos < s.size() && is_as_keyword(s[pos], texts_)) {
      ++pos;
      while (pos < s.size() && s[pos].kind() == MTokenKind::Identifier) {
        ++pos;
        if (pos >= s.size() || !is_symbol(s[pos], '.')) break;
        ++pos;
      }
    }
    if (pos + 1 < s.size() && is_symbol(s[pos], '=') && is_symbol(s[pos + 1], '>')) return pos;
    return std::nullopt;
  }

  Matched parse_function_literal(MTokenSlice s, std::uint32_t level) {
    if (!is_symbol(s.front(), '(')) return std::nullopt;
    const std::size_t close = closes_at(s, 0);
    const std::optional<std::size_t> arrow = arrow_after(s, close);
    if (!arrow) return std::nullopt;

    MExpr::FunctionLiteral function{std::make_unique<MExpr::FunctionSignature>(), nullptr};
    if (close > 1) {
      for (MTokenSlice piece : split_commas(s.subspan(1, close - 1))) {
        if (piece.empty()) return std::nullopt;
        const std::optional<std::string_view> name = keyword_token_text(piece.front(), texts_);
        if (!name) return std::nullopt;
        if (piece.size() == 1) {
          function.signature->params.push_back(MParam{*name, std::nullopt});
          continue;
        }
        std::optional<std::string_view> type;
        for (std::size_t pos = 1; pos < piece.size(); ++pos) {
          if (!is_as_keyword(piece[pos], texts_)) continue;
          type = stored_type_name(piece.subspan(pos + 1));
          if (!type) return std::nullopt;
          break;
        }
        if (!type) return std::nullopt;
        function.signature->params.push_back(MParam{*name, type});
      }
    }
    if (close + 1 != *arrow) {
      const MTokenSlice written = s.subspan(close + 1, *arrow - close - 1);
      if (written.size() < 2 || !is_as_keyword(written.front(), texts_)) return std::nullopt;
      function.signature->return_type = stored_type_name(written.subspan(1));
      if (!function.signature->return_type) return std::nullopt;
    }
    if (*arrow + 2 >= s.size()) return std::nullopt;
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

  // The first keyword or function literal after the first token, outside
  // brackets: operators past it belong to that form, not to this slice.
  std::size_t operator_bound(MTokenSlice s) const {
    return first_outside_groups(s, 0, Depths{}, [&](std::size_t pos, const Depths&) {
      const MLexedToken& token = s[pos];
      return pos > 0 && (token.kind() == MTokenKind::Let || token.kind() == MTokenKind::If ||
                         token.kind() == MTokenKind::Each || is_word(token, texts_, "try") || opens_function_literal(s, pos));
    });
  }

  struct Split {
    std::size_t pos;
    Operator op;
  };

  // Appends to `run` the operators before `bound` outside brackets that can
  // split `s` (not first, not last), of the lowest level among them, in
  // order. The slice splits at the last one.
  void lowest_operators(MTokenSlice s, std::size_t bound, auto closes, std::vector<Split>& run) {
    const std::size_t first = run.size();
    for (std::size_t pos = 0; pos < bound;) {
      if (is_opener(s[pos])) {
        pos = closes(pos) + 1;
        continue;
      }
      const std::optional<Operator> op = operator_at(s, texts_, pos, bound);
      if (!op) {
        ++pos;
        continue;
      }
      if (pos > 0 && pos + op->length < s.size()) {
        const bool any = run.size() > first;
        if (any && op->level < run.back().op.level) run.resize(first);
        if (run.size() == first || op->level == run.back().op.level) run.push_back(Split{pos, *op});
      }
      pos += op->length;
    }
  }

  // Gives back the splits a parse took on top of the shared stack.
  struct SplitsMark {
    std::vector<Split>& splits;
    std::size_t size;
    ~SplitsMark() { splits.resize(size); }
  };

  Result parse_operators(MTokenSlice s, std::uint32_t level) {
    const std::size_t bound = operator_bound(s);
    const SplitsMark mark{splits_, splits_.size()};
    lowest_operators(s, bound, [&](std::size_t pos) { return closes_at(s, pos); }, splits_);
    if (splits_.size() > mark.size) return parse_operator_run(s, level, mark.size);
    return parse_unary(s, level, bound);
  }

  // Splits at the last operator of the run splits_[first ..], then its left
  // side at the operator before, and so on: the left side of a split is a
  // prefix with the same operators, so its own parse would find the same
  // run, and the run is read once rather than once per operator. The two
  // sides of each split are parsed in the order a split-by-split descent
  // takes them.
  Result parse_operator_run(MTokenSlice s, std::uint32_t level, std::size_t first) {
    const std::size_t last = splits_.size();
    // The splits taken, outermost first, are written from the end of the
    // run down: the k-th goes at last - 1 - k, never below the ones still
    // to be read.
    std::size_t taken = 0;
    std::size_t end = s.size();
    std::size_t remaining = last;  // the splits left: [first, remaining)
    std::optional<Result> innermost;
    while (true) {
      // The split of s.first(end): the last operator that is not its last token.
      std::optional<std::size_t> chosen;
      if (remaining > first && splits_[remaining - 1].pos + splits_[remaining - 1].op.length < end) {
        chosen = remaining - 1;
      } else if (remaining > first + 1) {
        chosen = remaining - 2;
      }
      const std::uint32_t at_level = level + static_cast<std::uint32_t>(taken);
      if (!chosen) {
        innermost = parse(s.first(end), at_level);
        break;
      }
      const Split split = splits_[*chosen];
      if (split.op.op == MBinaryOp::As && !parse_type_name(s.subspan(split.pos + 1, end - split.pos - 1), texts_)) {
        innermost = parse_containers(s.first(end), at_level);
        break;
      }
      splits_[last - 1 - taken] = split;
      ++taken;
      if (at_level + 1 > kMaxMDepth) return std::unexpected(MParseError::UnbalancedBrackets);
      end = split.pos;
      remaining = *chosen;
    }
    if (!*innermost) return std::move(*innermost);
    MExpr tree = std::move(**innermost);
    for (std::size_t step = taken; step-- > 0;) {
      const Split split = splits_[last - 1 - step];
      const std::size_t step_end = step == 0 ? s.size() : splits_[last - step].pos;
      const std::size_t right_begin = split.pos + split.op.length;
      const MTokenSlice right = s.subspan(right_begin, step_end - right_begin);
      if (split.op.op == MBinaryOp::As) {
        tree = MExpr{MExpr::TypeAscription{boxed(std::move(tree)), *stored_type_name(right)}};
        continue;
      }
      auto right_tree = parse(right, level + static_cast<std::uint32_t>(step) + 1);
      if (!right_tree) return right_tree;
      tree = MExpr{MExpr::BinaryOp{split.op.op, boxed(std::move(tree)), boxed(std::move(*right_tree))}};
    }
    return tree;
  }

  std::optional<MUnaryOp> unary_at_front(MTokenSlice s) {
    if (is_symbol(s.front(), '-')) return MUnaryOp::Negate;
    if (is_symbol(s.front(), '+')) return MUnaryOp::Plus;
    if (is_word(s.front(), texts_, "not")) return MUnaryOp::Not;
    return std::nullopt;
  }

  // A slice without operators to split at: unary forms, one inside the
  // other, around a container or a literal. An operand that starts with a
  // unary token has no operators either and the same bound one token
  // nearer, so a run of unary tokens is read once.
  Result parse_unary(MTokenSlice s, std::uint32_t level, std::size_t bound) {
    std::vector<MUnaryOp> unaries;  // outermost first
    std::optional<Result> innermost;
    while (s.size() >= 2) {
      if (is_symbol(s.front(), '-') && s.size() == 2 && s[1].kind() == MTokenKind::Number) {
        innermost = Result(MExpr{MExpr::Literal{*parse_literal_tokens(s, texts_, store_)}});
        break;
      }
      const std::optional<MUnaryOp> unary = unary_at_front(s);
      if (!unary) break;
      unaries.push_back(*unary);
      if (level + 1 > kMaxMDepth) return std::unexpected(MParseError::UnbalancedBrackets);
      ++level;
      s = s.subspan(1);
      if (bound < 2 || !unary_at_front(s)) {
        innermost = parse(s, level);
        break;
      }
      --bound;
    }
    if (!innermost) innermost = parse_containers(s, level);
    if (!*innermost) return std::move(*innermost);
    MExpr tree = std::move(**innermost);
    for (std::size_t at = unaries.size(); at-- > 0;)
      tree = MExpr{MExpr::UnaryOp{unaries[at], boxed(std::move(tree))}};
    return tree;
  }

  // Records, lists, short slices, access suffixes, calls, then Opaque.
  Result parse_containers(MTokenSlice s, std::uint32_t level) {
    const bool enclosed = s.size() >= 2 && is_opener(s.front()) && closes_at(s, 0) == s.size() - 1;
    if (enclosed && is_symbol(s.front(), '[')) {
      if (auto record = parse_record(s, level)) return std::move(*record);
    }
    if (enclosed && is_symbol(s.front(), '{')) {
      if (auto list = parse_list(s, level)) return std::move(*list);
    }
    if (s.size() <= 2) {
      if (auto literal = parse_literal_tokens(s, texts_, store_)) return MExpr{MExpr::Literal{*literal}};
      if (s.size() == 1) {
        if (std::optional<std::string_view> word = keyword_token_text(s.front(), texts_))
          return MExpr{MExpr::Identifier{*word}};
      }
      return opaque(s, texts_);
    }
    if (auto access = parse_access(s, level)) return std::move(*access);
    if (auto call = parse_call(s, level)) return std::move(*call);
    return opaque(s, texts_);
  }

  // The name of a record field written `name = value`, else none.
  std::optional<std::string_view> field_name(MTokenSlice piece) {
    if (piece.size() < 3 || !is_symbol(piece[1], '=')) return std::nullopt;
    if (piece.front().kind() == MTokenKind::Text) return piece.front().text(texts_);
    return keyword_token_text(piece.front(), texts_);
  }

  // parse_type_name's text, kept in the store.
  std::optional<std::string_view> stored_type_name(MTokenSlice tokens) {
    std::optional<std::string> name = parse_type_name(tokens, texts_);
    if (!name) return std::nullopt;
    return store_.add(std::move(*name));
  }

  Matched parse_record(MTokenSlice s, std::uint32_t level) {
    MExpr::Record record;
    if (s.size() == 2) return Result(MExpr{std::move(record)});
    const MTokenSlice inside = s.subspan(1, s.size() - 2);
    std::size_t count = 0;
    if (!each_piece(inside, [&](MTokenSlice piece) { return ++count, field_name(piece).has_value(); }))
      return std::nullopt;
    record.fields.reserve(count);
    std::optional<MParseError> failed;
    each_piece(inside, [&](MTokenSlice piece) {
      const std::string_view name = *field_name(piece);
      auto value = parse(piece.subspan(2), level + 1);
      if (!value) {
        failed = value.error();
        return false;
      }
      record.fields.push_back(MNamedExpr{name, std::move(*value)});
      release_before(piece.data() + piece.size());
      return true;
    });
    if (failed) return Result(std::unexpected(*failed));
    return Result(MExpr{std::move(record)});
  }

  Matched parse_list(MTokenSlice s, std::uint32_t level) {
    MExpr::List list;
    if (s.size() == 2) return Result(MExpr{std::move(list)});
    auto items = parse_items(s.subspan(1, s.size() - 2), level);
    if (!items) return std::nullopt;
    if (!*items) return Result(std::unexpected(items->error()));
    list.items = std::move(**items);
    return Result(MExpr{std::move(list)});
  }

  Matched parse_access(MTokenSlice s, std::uint32_t level) {
    struct Suffix {
      MAccessKind kind;
      MTokenSlice key;
    };
    std::vector<Suffix> suffixes;  // outermost first
    std::size_t end = s.size();
    while (is_symbol(s[end - 1], ']') || is_symbol(s[end - 1], '}')) {
      const std::size_t opener = closes_at(s, end - 1);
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
    // An empty key gives the slice up after its target is parsed, to be
    // read again as a call or an opaque slice.
    const bool may_retry = std::any_of(suffixes.begin(), suffixes.end(), [](const Suffix& suffix) { return suffix.key.empty(); });
    const RetryForm retry{*this, may_retry};
    const auto depth = static_cast<std::uint32_t>(suffixes.size());
    auto tree = parse(s.first(end), level + depth);
    if (!tree) return tree;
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
    const std::size_t found = first_outside_groups<true>(
        s, 0, Depths{}, [&](std::size_t pos, const Depths& depths) { return depths.at_zero() && is_symbol(s[pos], '('); });
    const std::optional<std::size_t> open = found < s.size() ? std::optional(found) : std::nullopt;
    if (!open || *open == 0 || !is_symbol(s.back(), ')') || closes_at(s, *open) != s.size() - 1)
      return std::nullopt;
    std::optional<std::string> name = parse_identifier_path(s.first(*open), texts_);
    if (!name) return std::nullopt;
    MExpr::FunctionCall call{call_name(std::move(*name)), {}};
    const MTokenSlice inside = s.subspan(*open + 1, s.size() - *open - 2);
    if (!inside.empty()) {
      auto args = parse_items(inside, level);
      if (!args) return std::nullopt;
      if (!*args) return Result(std::unexpected(args->error()));
      call.args = std::move(**args);
    }
    return Result(MExpr{std::move(call)});
  }

  // The name of a called function, shared with the earlier calls of it.
  const std::string* call_name(std::string name) {
    if (const auto found = call_names_.find(name); found != call_names_.end()) return found->second;
    const std::string& stored = store_.add(std::move(name));
    call_names_.emplace(stored, &stored);
    return &stored;
  }

  // Counts a form being parsed that may give up after parsing its parts.
  struct RetryForm {
    SliceParser& parser;
    bool counted;
    RetryForm(SliceParser& parser_, bool counted_) : parser(parser_), counted(counted_) {
      if (counted) ++parser.retry_forms_;
    }
    ~RetryForm() {
      if (counted) --parser.retry_forms_;
    }
  };

  const MLexedToken* base_;
  const MTokenTexts texts_;
  const LetIndex lets_;
  MTextStore& store_;
  // A chunk at a time: the token list is advised huge pages.
  PageRelease<std::uintptr_t{2} << 20> released_;
  std::uint32_t retry_forms_ = 0;
  // Keyed by views of the names they hold.
  std::unordered_map<std::string_view, const std::string*> call_names_;
  // The operator runs of the slices being split, innermost slice last.
  std::vector<Split> splits_;
};

}  // namespace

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

std::optional<std::string_view> keyword_token_text(const MLexedToken& token, const MTokenTexts& texts) {
  switch (token.kind()) {
    case MTokenKind::If:
      return "if";
    case MTokenKind::Then:
      return "then";
    case MTokenKind::Else:
      return "else";
    case MTokenKind::Each:
      return "each";
    case MTokenKind::Identifier:
      return token.text(texts);
    default:
      return std::nullopt;
  }
}

bool is_as_keyword(const MLexedToken& token, const MTokenTexts& texts) { return is_word(token, texts, "as"); }

std::optional<std::string> parse_identifier_path(MTokenSlice tokens, const MTokenTexts& texts) {
  if (tokens.empty() || tokens.size() % 2 == 0) return std::nullopt;
  std::string path;
  for (std::size_t pos = 0; pos < tokens.size(); pos += 2) {
    if (tokens[pos].kind() != MTokenKind::Identifier) return std::nullopt;
    if (pos > 0) {
      if (!is_symbol(tokens[pos - 1], '.')) return std::nullopt;
      path += '.';
    }
    path += tokens[pos].text(texts);
  }
  return path;
}

std::optional<std::string> parse_type_name(MTokenSlice tokens, const MTokenTexts& texts) {
  std::optional<std::string> path = parse_identifier_path(tokens, texts);
  if (!path) return std::nullopt;
  return ascii_lower(*path);
}

std::optional<MLiteral> parse_literal_tokens(MTokenSlice tokens, const MTokenTexts& texts, MTextStore& store) {
  if (tokens.size() == 2) {
    if (is_symbol(tokens[0], '-') && tokens[1].kind() == MTokenKind::Number)
      return MLiteral{store.add("-" + std::string(tokens[1].text(texts))), MLiteralKind::Number, false};
    return std::nullopt;
  }
  if (tokens.size() != 1) return std::nullopt;
  const MLexedToken& token = tokens.front();
  if (token.kind() == MTokenKind::Number) return MLiteral{token.text(texts), MLiteralKind::Number, false};
  if (token.kind() == MTokenKind::Text) return MLiteral{token.text(texts), MLiteralKind::Text, false};
  if (is_word(token, texts, "true")) return MLiteral{{}, MLiteralKind::Logical, true};
  if (is_word(token, texts, "false")) return MLiteral{{}, MLiteralKind::Logical, false};
  if (is_word(token, texts, "null")) return MLiteral{{}, MLiteralKind::Null, false};
  return std::nullopt;
}

namespace {

// Bumped once per text, never inside the parse.
std::atomic<std::uint64_t> parse_count{0};

}  // namespace

std::uint64_t m_parse_count() { return parse_count.load(std::memory_order_relaxed); }

std::expected<MTree, MParseError> parse_m_expression(std::string_view text) {
  parse_count.fetch_add(1, std::memory_order_relaxed);
  auto lexed = lex_m(text);
  if (!lexed) return std::unexpected(lexed.error());
  MTree tree;
  // The resolved texts move into the store first, so the tokens' views of
  // them are taken where they stay.
  const char* resolved = lexed->resolved.empty() ? nullptr : tree.texts.add(std::move(lexed->resolved)).data();
  auto root = SliceParser(lexed->tokens, MTokenTexts{lexed->lexed.data(), resolved}, tree.texts).parse(lexed->tokens, 0);
  if (!root) return std::unexpected(root.error());
  tree.root = std::move(*root);
  return tree;
}

}  // namespace gridlark
