/*
 * Copies and compares formula trees by walking them recursively. Both public functions visit the
 * node's variant and handle its own fields, then reach the children through small helpers that
 * call the public functions again. An `Expr` cannot be copied implicitly because some nodes hold
 * their operands in unique_ptr, so a copy has to be built node by node.
 */
#include "core/src/formula/formula/expr.h"

#include <type_traits>

namespace gridlark {
namespace {

// `e` must not be null: an operator node is expected to have its operands in place.
std::unique_ptr<Expr> clone_box(const std::unique_ptr<Expr>& e) {
  return std::make_unique<Expr>(clone_expr(*e));
}

std::vector<Expr> clone_list(const std::vector<Expr>& items) {
  std::vector<Expr> out;
  out.reserve(items.size());
  for (const Expr& item : items) out.push_back(clone_expr(item));
  return out;
}

bool lists_eq(const std::vector<Expr>& a, const std::vector<Expr>& b) {
  // Equal sizes are also what keeps `b[idx]` in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t idx = 0; idx < a.size(); ++idx) {
    if (!expr_eq(a[idx], b[idx])) return false;
  }
  return true;
}

// The text counts for `Unknown` alone, so `#FOO` and `#BAR` differ, while two `Div0` errors are
// equal whatever their texts hold.
bool errors_eq(const ExcelError& a, const ExcelError& b) {
  if (a.kind != b.kind) return false;
  return a.kind != ExcelError::Kind::Unknown || a.text == b.text;
}

}  // namespace

Expr clone_expr(const Expr& e) {
  return std::visit(
      [](const auto& n) -> Expr {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Expr::FunctionCall>) {
          return Expr{Expr::FunctionCall{n.name, clone_list(n.args)}};
        } else if constexpr (std::is_same_v<T, Expr::UnaryOp>) {
          return Expr{Expr::UnaryOp{n.op, clone_box(n.operand)}};
        } else if constexpr (std::is_same_v<T, Expr::BinaryOp>) {
          return Expr{Expr::BinaryOp{n.op, clone_box(n.left), clone_box(n.right)}};
        } else if constexpr (std::is_same_v<T, Expr::Array>) {
          Expr::Array copy;
          copy.rows.reserve(n.rows.size());
          for (const auto& row : n.rows) copy.rows.push_back(clone_list(row));
          return Expr{std::move(copy)};
        } else {
          // A new alternative that owns a unique_ptr would fail to compile here, and needs a
          // branch of its own above.
          return Expr{n};  // leaves own no children
        }
      },
      e.node);
}

bool expr_eq(const Expr& a, const Expr& b) {
  if (a.node.index() != b.node.index()) return false;
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        // The index test above guarantees that `b` holds the same alternative; without it
        // `std::get` would throw.
        const T& y = std::get<T>(b.node);
        if constexpr (std::is_same_v<T, Expr::Number>) {
          return x.value == y.value;
        } else if constexpr (std::is_same_v<T, Expr::Text> || std::is_same_v<T, Expr::NamedRef>) {
          return x.text == y.text;
        } else if constexpr (std::is_same_v<T, Expr::Boolean>) {
          return x.value == y.value;
        } else if constexpr (std::is_same_v<T, Expr::Error>) {
          return errors_eq(x.error, y.error);
        } else if constexpr (std::is_same_v<T, Expr::CellRef>) {
          return x.ref == y.ref;
        } else if constexpr (std::is_same_v<T, Expr::RangeRef>) {
          return x.range == y.range;
        } else if constexpr (std::is_same_v<T, Expr::FunctionCall>) {
          return x.name == y.name && lists_eq(x.args, y.args);
        } else if constexpr (std::is_same_v<T, Expr::UnaryOp>) {
          return x.op == y.op && expr_eq(*x.operand, *y.operand);
        } else if constexpr (std::is_same_v<T, Expr::BinaryOp>) {
          return x.op == y.op && expr_eq(*x.left, *y.left) && expr_eq(*x.right, *y.right);
        } else {
          // Makes a newly added alternative a compile error until it has a comparison of its own.
          static_assert(std::is_same_v<T, Expr::Array>);
          if (x.rows.size() != y.rows.size()) return false;
          for (std::size_t row = 0; row < x.rows.size(); ++row) {
            if (!lists_eq(x.rows[row], y.rows[row])) return false;
          }
          return true;
        }
      },
      a.node);
}

}  // namespace gridlark
