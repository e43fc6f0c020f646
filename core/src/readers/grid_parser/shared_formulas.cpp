#include "core/src/readers/grid_parser/shared_formulas.h"

#include "core/src/readers/grid_parser/worksheet_scanner.h"

namespace gridlark {

void SharedFormulas::add_group(std::string_view si, std::string_view text, std::uint32_t row, std::uint32_t col,
                               std::optional<std::string_view> ref) {
  Group group{text, find_formula_refs(text), row, col};
  if (ref) {
    // "C2:C201", or a single cell "C2".
    const std::size_t colon = ref->find(':');
    const auto last = parse_a1_reference(colon == std::string_view::npos ? *ref : ref->substr(colon + 1));
    if (last) {
      group.last_row = last->first;
      group.last_col = last->second;
    }
  }
  groups_.insert_or_assign(std::string(si), std::move(group));
}

std::optional<StringId> SharedFormulas::formula_at(std::string_view si, std::uint32_t row, std::uint32_t col,
                                                   StringPool& pool) {
  const auto it = groups_.find(std::string(si));
  if (it == groups_.end()) return std::nullopt;
  const Group& group = it->second;
  if (row < group.row || col < group.col || row > group.last_row || col > group.last_col) return std::nullopt;
  // A moved reference grows by a few bytes at most ("#REF!" or a longer number).
  const std::uint64_t most = group.text.size() + 8 * group.refs.size();
  if (most > budget_) return std::nullopt;
  budget_ -= most;
  return pool.intern(shift_formula_refs(group.text, group.refs, std::int64_t{row} - group.row,
                                        std::int64_t{col} - group.col));
}

}  // namespace gridlark
