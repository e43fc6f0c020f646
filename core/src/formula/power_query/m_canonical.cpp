/*
 * Rewrites a syntax tree in place so that trees differing only in the order of differently named
 * record fields, or in the ASCII case of true, false and null among opaque tokens, come out alike.
 * The visit picks the handler for the node's kind, which recurses into the children, so the stack
 * used grows with the tree's depth. Let bindings, list items and call arguments keep their order.
 */
#include "core/src/formula/power_query/m_canonical.h"

#include <algorithm>
#include <string_view>

#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/overloaded.h"

namespace gridlark {

void canonicalize_m_ast(MExpr& tree) {
  std::visit(
      Overloaded{
          [](MExpr::Let& let) {
            for (MNamedExpr& binding : let.bindings) canonicalize_m_ast(binding.value);
            canonicalize_m_ast(*let.body);
          },
          [](MExpr::Record& record) {
            // The sort below is stable, so fields of the same name keep their written order: b=1,
            // a=2, b=3 becomes a=2, b=1, b=3.
            for (MNamedExpr& field : record.fields) canonicalize_m_ast(field.value);
            // Texts compare as unsigned bytes, so UTF-8 sorts by bytes.
            std::stable_sort(record.fields.begin(), record.fields.end(),
                             [](const MNamedExpr& a, const MNamedExpr& b) { return a.name < b.name; });
          },
          [](MExpr::List& list) {
            for (MExpr& item : list.items) canonicalize_m_ast(item);
          },
          [](MExpr::FunctionCall& call) {
            for (MExpr& arg : call.args) canonicalize_m_ast(arg);
          },
          [](MExpr::FunctionLiteral& function) { canonicalize_m_ast(*function.body); },
          [](MExpr::UnaryOp& unary) { canonicalize_m_ast(*unary.operand); },
          [](MExpr::Each& each) { canonicalize_m_ast(*each.body); },
          [](MExpr::BinaryOp& binary) {
            canonicalize_m_ast(*binary.left);
            canonicalize_m_ast(*binary.right);
          },
          [](MExpr::TypeAscription& ascription) { canonicalize_m_ast(*ascription.expr); },
          [](MExpr::TryOtherwise& attempt) {
            canonicalize_m_ast(*attempt.body);
            canonicalize_m_ast(*attempt.otherwise);
          },
          [](MExpr::IfThenElse& branch) {
            canonicalize_m_ast(*branch.cond);
            canonicalize_m_ast(*branch.then_branch);
            canonicalize_m_ast(*branch.else_branch);
          },
          [](MExpr::Access& access) {
            canonicalize_m_ast(*access.target);
            canonicalize_m_ast(*access.key);
          },
          [](MExpr::Identifier&) {},
          [](MExpr::Literal&) {},
          [](MExpr::Opaque& opaque) {
            for (MToken& token : opaque.tokens) {
              if (token.kind != MTokenKind::Identifier) continue;
              // The replacement views a string literal, which lives as long as the program, so
              // nothing has to be added to the tree's store. TRUE becomes true, while an
              // identifier such as Total keeps its case.
              for (const std::string_view word : {"true", "false", "null"})
                if (equals_ignoring_ascii_case(token.text, word)) token.text = word;
            }
          },
      },
      tree.node);
}

}  // namespace gridlark
