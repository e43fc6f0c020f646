/*
 * Rewrites formula trees so that equivalent spellings compare equal, and moves their references as
 * a fill does. Canonicalizing edits a tree in place from the leaves up, because operands are
 * ordered by the debug texts of their finished subtrees. Shifting builds a new tree and leaves its
 * input alone. The fill test shifts the old formula first, then canonicalizes both sides and
 * compares the trees.
 */
#include "core/src/formula/formula/formula_canonical.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace gridlark {
namespace {

// Bytes outside a-z, including those of non-ASCII letters, stay as they are, so the result does
// not depend on the locale.
void upper_ascii(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void upper_ascii(std::optional<std::string>& s) {
  if (s) upper_ascii(*s);
}

// Corner order of a range: numbers first (as signed 64-bit), then kinds in
// declaration order.
auto corner_key(const CellReference& r) {
  // The row decides before the column: B1:A2 keeps its corners because row 1 is below row 2.
  return std::tuple(r.row.value, r.col.value, r.row.kind, r.col.kind);
}

// Expects a name already in upper case; the match is exact, so a sheet-prefixed SUM is not sorted.
bool sorts_arguments(std::string_view upper_name) {
  static constexpr std::string_view kSorted[] = {"SUM", "MIN", "MAX", "AND", "OR", "PRODUCT"};
  return std::ranges::find(kSorted, upper_name) != std::end(kSorted);
}

bool commutes(BinaryOperator op) {
  return op == BinaryOperator::Add || op == BinaryOperator::Mul || op == BinaryOperator::Eq ||
         op == BinaryOperator::Ne;
}

// Whether the debug text of `a` is smaller than that of `b` in byte order
// (std::string compares bytes as unsigned values, a prefix first). Most
// operands differ within their first bytes, so only prefixes are printed,
// growing while they tie; re-printing whole subtrees at every level of a
// deep tree would cost its size times its depth.
bool debug_text_less(const Expr& a, const Expr& b) {
  // The limit runs 64, 256, 1024 and so on, so the earlier, shorter prints add only a fraction to
  // the cost of the last one.
  for (std::size_t limit = 64;; limit *= 4) {
    std::string text_a;
    std::string text_b;
    const bool whole_a = detail::fmt_expr_prefix(a, text_a, limit);
    const bool whole_b = detail::fmt_expr_prefix(b, text_b, limit);
    const std::size_t common = std::min(text_a.size(), text_b.size());
    const int order = std::string_view(text_a).substr(0, common).compare(
        std::string_view(text_b).substr(0, common));
    if (order != 0) return order < 0;
    // Equal texts give false both ways, which the sort needs from a strict ordering.
    if (whole_a && whole_b) return text_a.size() < text_b.size();
    // A whole text that the other prefix already covers is a prefix of it.
    if (whole_a && text_a.size() <= text_b.size()) return text_a.size() < text_b.size() || !whole_b;
    // Here b is a prefix of a, so a cannot be smaller. If no case applies, the prefixes still tie
    // and a longer print is needed.
    if (whole_b && text_b.size() <= text_a.size()) return false;
  }
}

RefComponent shifted(const RefComponent& c, std::int32_t delta) {
  if (c.kind != RefComponent::Kind::Relative) return c;
  // Clamping happens in 64 bits, before the narrowing cast: row 1 moved by -5 becomes 0 instead of
  // wrapping to a huge number.
  const std::int64_t moved =
      std::clamp<std::int64_t>(c.value + delta, 0, std::numeric_limits<std::uint32_t>::max());
  return RefComponent::relative(static_cast<std::uint32_t>(moved));
}

CellReference shifted(const CellReference& r, std::int32_t drow, std::int32_t dcol) {
  return CellReference{r.sheet, shifted(r.row, drow), shifted(r.col, dcol), r.spill};
}

std::vector<Expr> shift_list(const std::vector<Expr>& items, std::int32_t drow, std::int32_t dcol) {
  std::vector<Expr> out;
  out.reserve(items.size());
  for (const Expr& item : items) out.push_back(shift_formula(item, drow, dcol));
  return out;
}

}  // namespace

void canonicalize_formula(Expr& e) {
  std::visit(
      [](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Expr::CellRef>) {
          upper_ascii(n.ref.sheet);
        } else if constexpr (std::is_same_v<T, Expr::RangeRef>) {
          upper_ascii(n.range.sheet);
          upper_ascii(n.range.start.sheet);
          upper_ascii(n.range.end.sheet);
          // The exchange moves whole corners, sheet and spill included.
          if (corner_key(n.range.end) < corner_key(n.range.start)) {
            // B2:A1 becomes A1:B2, while Sheet1!B2:A1 ends up with the sheet on its second corner
            // and so stays different from Sheet1!A1:B2.
            std::swap(n.range.start, n.range.end);
          }
        } else if constexpr (std::is_same_v<T, Expr::NamedRef>) {
          upper_ascii(n.text);
        } else if constexpr (std::is_same_v<T, Expr::FunctionCall>) {
          upper_ascii(n.name);
          // Arguments come first, as sorting reads their debug texts: in SUM(B1*2,A1) and
          // SUM(A1,2*B1) the products must agree before their places can.
          for (Expr& arg : n.args) canonicalize_formula(arg);
          if (n.args.size() >= 2 && sorts_arguments(n.name)) {
            // Arguments with equal debug texts keep their relative order.
            std::ranges::stable_sort(n.args, debug_text_less);
          }
        } else if constexpr (std::is_same_v<T, Expr::UnaryOp>) {
          canonicalize_formula(*n.operand);
        } else if constexpr (std::is_same_v<T, Expr::BinaryOp>) {
          canonicalize_formula(*n.left);
          canonicalize_formula(*n.right);
          // 2*A1 becomes A1*2, since "CellRef(" sorts before "Number(". A tie leaves the operands
          // in place.
          if (commutes(n.op) && debug_text_less(*n.right, *n.left)) {
            std::swap(n.left, n.right);
          }
        } else if constexpr (std::is_same_v<T, Expr::Array>) {
          for (auto& row : n.rows) {
            for (Expr& item : row) canonicalize_formula(item);
          }
        }
        // Number, Text, Boolean and Error keep their spelling.
      },
      e.node);
}

Expr shift_formula(const Expr& e, std::int32_t drow, std::int32_t dcol) {
  return std::visit(
      [&](const auto& n) -> Expr {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Expr::CellRef>) {
          return Expr{Expr::CellRef{shifted(n.ref, drow, dcol)}};
        } else if constexpr (std::is_same_v<T, Expr::RangeRef>) {
          // Each corner moves on its own and the corners are not reordered here; canonicalizing
          // does that later.
          return Expr{
              Expr::RangeRef{RangeReference{n.range.sheet, shifted(n.range.start, drow, dcol),
                                            shifted(n.range.end, drow, dcol)}}};
        } else if constexpr (std::is_same_v<T, Expr::FunctionCall>) {
          return Expr{Expr::FunctionCall{n.name, shift_list(n.args, drow, dcol)}};
        } else if constexpr (std::is_same_v<T, Expr::UnaryOp>) {
          return Expr{
              Expr::UnaryOp{n.op, std::make_unique<Expr>(shift_formula(*n.operand, drow, dcol))}};
        } else if constexpr (std::is_same_v<T, Expr::BinaryOp>) {
          return Expr{Expr::BinaryOp{n.op,
                                     std::make_unique<Expr>(shift_formula(*n.left, drow, dcol)),
                                     std::make_unique<Expr>(shift_formula(*n.right, drow, dcol))}};
        } else if constexpr (std::is_same_v<T, Expr::Array>) {
          Expr::Array out;
          out.rows.reserve(n.rows.size());
          for (const auto& row : n.rows) out.rows.push_back(shift_list(row, drow, dcol));
          return Expr{std::move(out)};
        } else {
          // Row ranges and structured references are held as names, so they are copied unchanged
          // too.
          return Expr{n};  // literals and names do not move
        }
      },
      e.node);
}

bool formulas_equal_after_shift(const Expr& old_formula, const Expr& new_formula, std::int32_t drow,
                                std::int32_t dcol) {
  // The shift must come before canonicalizing, because new row digits can change the text order.
  // A8+A9 moved down one row is A9+A10, whose canonical order is A10+A9; ordering first would
  // leave A9+A10 and miss the match.
  Expr moved = shift_formula(old_formula, drow, dcol);
  // The caller's tree is const and may be shared, so the in-place rewrite works on a copy.
  Expr target = clone_expr(new_formula);
  canonicalize_formula(moved);
  canonicalize_formula(target);
  return expr_eq(moved, target);
}

}  // namespace gridlark
