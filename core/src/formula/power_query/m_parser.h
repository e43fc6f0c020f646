// The M parser: a top-down splitter over token slices. The whole token list
// is one slice; each slice is matched against an ordered list of forms (let,
// if, each, try, function literal, binary operators by level, unary forms,
// record, list, literal or identifier, access suffixes, call), and a form
// that matches cuts it into smaller slices parsed the same way. A slice that
// no form claims becomes an Opaque node keeping its tokens, so only the
// lexer and the let form report errors.
//
// Every slice is a view into the one token list; nodes view the texts they
// keep, in the parsed text or the tree's store.
// A slice parsed more than kMaxMDepth levels down (each operator of a chain
// and each access suffix is one level) fails with UnbalancedBrackets, so no
// text recurses or builds a tree without bound.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/formula/power_query/m_ast.h"
#include "core/src/formula/power_query/m_lexer.h"

namespace gridlark {

using MTokenSlice = std::span<const MLexedToken>;

// The tree of a whole M text, not yet canonical. Errors: those of lex_m, then
// InvalidLetBinding or LetWithoutIn from a let anywhere in the text, and
// UnbalancedBrackets for a tree deeper than kMaxMDepth.
// Example: parse_m_expression("let a = 1 in a") gives Let{(a, 1)} a.
// The tree views `text`, which must outlive it.
[[nodiscard]] std::expected<MTree, MParseError> parse_m_expression(std::string_view text);

// How many texts parse_m_expression has been given in this process, on any
// thread: how tests see that a diff parses each query text once.
std::uint64_t m_parse_count();

// The pieces between the "," symbols at bracket depth 0 and let depth 0;
// at least one piece, possibly empty ones.
std::vector<MTokenSlice> split_top_level_commas(MTokenSlice tokens);

// "if", "then", "else", "each" for those keywords, an identifier's text, else
// none.
std::optional<std::string_view> keyword_token_text(const MLexedToken& token, const MTokenTexts& texts);

bool is_as_keyword(const MLexedToken& token, const MTokenTexts& texts);

// "A.B.C" for the slice Identifier ("." Identifier)*, else none.
std::optional<std::string> parse_identifier_path(MTokenSlice tokens, const MTokenTexts& texts);

// parse_identifier_path with ASCII letters lower-cased.
std::optional<std::string> parse_type_name(MTokenSlice tokens, const MTokenTexts& texts);

// The literal of a slice of one or two tokens: a number, a text, true, false,
// null (any letter case), or "-" and a number, whose text goes into `store`.
std::optional<MLiteral> parse_literal_tokens(MTokenSlice tokens, const MTokenTexts& texts, MTextStore& store);

}  // namespace gridlark
