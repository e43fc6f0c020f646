/*
 * Turns an M syntax tree into a fixed sequence of bytes for whatever MHasher the caller passes.
 * hash_m_node walks depth first, writing a node's kind and then its names, counts and children in
 * a set order; literals and the tokens of Opaque nodes go through their own functions. The walk
 * keeps no state, so the hasher holds the running result, and m_tree_digest runs it over a fresh
 * one.
 */
#include "core/src/formula/power_query/m_hash.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/src/formula/power_query/hash_feed.h"
#include "core/src/model/common/overloaded.h"

namespace gridlark {
namespace {

void write_u64(MHasher& hasher, std::uint64_t value) { detail::feed_u64(hasher, value); }

void write_text(MHasher& hasher, std::string_view text) { detail::feed_text(hasher, text); }

// An optional text, held either way.
template <class Optional>
void write_optional_text(MHasher& hasher, const Optional& text) {
  // Without the flag, a parameter with no type would run straight into the next parameter's name.
  write_u64(hasher, text ? 1 : 0);
  if (text) write_text(hasher, *text);
}

void write_bool(MHasher& hasher, bool value) { detail::feed_byte(hasher, value ? 1 : 0); }

void write_char(MHasher& hasher, char32_t ch) { detail::feed_char(hasher, ch); }

template <class Enum>
void write_enum(MHasher& hasher, Enum value) {
  // Widened, so the feed does not depend on the enumeration's underlying type. Renumbering the
  // enumerators changes the digests.
  write_u64(hasher, static_cast<std::uint64_t>(value));
}

}  // namespace

void hash_m_literal(const MLiteral& literal, MHasher& hasher) {
  write_enum(hasher, literal.kind);
  switch (literal.kind) {
    case MLiteralKind::Text:
    case MLiteralKind::Number:
      // A number is hashed as spelled, not by value, so 1 and 1.0 differ.
      write_text(hasher, literal.text);
      break;
    case MLiteralKind::Logical:
      write_bool(hasher, literal.logical);
      break;
    case MLiteralKind::Null:
      break;
  }
}

void hash_m_token(const MToken& token, MHasher& hasher) {
  write_enum(hasher, token.kind);
  switch (token.kind) {
    case MTokenKind::Identifier:
    case MTokenKind::Text:
    case MTokenKind::Number:
      write_text(hasher, token.text);
      break;
    case MTokenKind::Symbol:
      write_char(hasher, token.symbol);
      break;
    // Keywords hold no text, so LET and let feed the same bytes.
    default:
      break;
  }
}

// Recurses once per tree level; the parser refuses trees deeper than kMaxMDepth, but one built by
// hand has no such limit.
void hash_m_node(const MExpr& tree, MHasher& hasher) {
  write_enum(hasher, tree.kind());
  // With no catch-all lambda, a new node alternative does not compile until it gets its own feed
  // here.
  std::visit(Overloaded{
                 [&](const MExpr::Let& let) {
                   write_u64(hasher, let.bindings.size());
                   for (const MNamedExpr& binding : let.bindings) {
                     write_text(hasher, binding.name);
                     hash_m_node(binding.value, hasher);
                   }
                   hash_m_node(*let.body, hasher);
                 },
                 [&](const MExpr::Record& record) {
                   write_u64(hasher, record.fields.size());
                   for (const MNamedExpr& field : record.fields) {
                     write_text(hasher, field.name);
                     hash_m_node(field.value, hasher);
                   }
                 },
                 [&](const MExpr::List& list) {
                   // Without the count, {{1}, 2} and {{1, 2}} would feed the same bytes. With it,
                   // the outer and inner counts are 2 and 1 against 1 and 2.
                   write_u64(hasher, list.items.size());
                   for (const MExpr& item : list.items) hash_m_node(item, hasher);
                 },
                 [&](const MExpr::FunctionCall& call) {
                   // The name is a pointer to a shared string; its text is hashed, since the
                   // address can differ between runs.
                   write_text(hasher, *call.name);
                   write_u64(hasher, call.args.size());
                   for (const MExpr& arg : call.args) hash_m_node(arg, hasher);
                 },
                 [&](const MExpr::FunctionLiteral& function) {
                   const MExpr::FunctionSignature& signature = *function.signature;
                   // `(x as number) => x` feeds count 1, x, flag 1, number, flag 0 for the missing
                   // return type, then the body.
                   write_u64(hasher, signature.params.size());
                   for (const MParam& param : signature.params) {
                     write_text(hasher, param.name);
                     write_optional_text(hasher, param.type_name);
                   }
                   write_optional_text(hasher, signature.return_type);
                   hash_m_node(*function.body, hasher);
                 },
                 [&](const MExpr::UnaryOp& unary) {
                   write_enum(hasher, unary.op);
                   hash_m_node(*unary.operand, hasher);
                 },
                 [&](const MExpr::BinaryOp& binary) {
                   write_enum(hasher, binary.op);
                   hash_m_node(*binary.left, hasher);
                   hash_m_node(*binary.right, hasher);
                 },
                 [&](const MExpr::TypeAscription& ascription) {
                   hash_m_node(*ascription.expr, hasher);
                   write_text(hasher, ascription.type_name);
                 },
                 [&](const MExpr::TryOtherwise& attempt) {
                   hash_m_node(*attempt.body, hasher);
                   hash_m_node(*attempt.otherwise, hasher);
                 },
                 [&](const MExpr::Identifier& identifier) { write_text(hasher, identifier.name); },
                 [&](const MExpr::IfThenElse& branch) {
                   hash_m_node(*branch.cond, hasher);
                   hash_m_node(*branch.then_branch, hasher);
                   hash_m_node(*branch.else_branch, hasher);
                 },
                 [&](const MExpr::Each& each) { hash_m_node(*each.body, hasher); },
                 [&](const MExpr::Access& access) {
                   hash_m_node(*access.target, hasher);
                   // The kind keeps a[b] apart from a{b}, whose target and key are the same.
                   write_enum(hasher, access.kind);
                   hash_m_node(*access.key, hasher);
                 },
                 [&](const MExpr::Literal& literal) { hash_m_literal(literal.literal, hasher); },
                 [&](const MExpr::Opaque& opaque) {
                   write_u64(hasher, opaque.tokens.size());
                   for (const MToken& token : opaque.tokens) hash_m_token(token, hasher);
                 },
             },
             tree.node);
}

// Does not canonicalise by itself: straight from the parser, [b = 1, a = 2] and [a = 2, b = 1]
// feed different bytes, so call canonicalize_m_ast first.
std::uint64_t m_tree_digest(const MExpr& tree) {
  Xxh64Hasher hasher;
  hash_m_node(tree, hasher);
  return hasher.digest();
}

}  // namespace gridlark
