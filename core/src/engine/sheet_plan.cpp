/*
 * Builds the plan for one sheet pair out of an alignment made beforehand, or out of the two grid
 * sizes alone. Each builder takes the rule's name, settles the cell pass and fills in rows and
 * columns; past_width is set only where the columns beyond the narrower width are to be read
 * apart. Of the grids only the row and column counts are read, not the cells.
 */
#include "core/src/engine/sheet_plan.h"

#include <algorithm>
#include <numeric>

namespace gridlark {
namespace {

// Every column of the narrower grid kept in place and the others one-sided:
// the change is at the table's right edge, where columns_past_width.h
// decides between columns and cells.
bool only_gained_past_width(const AlignmentResult& columns, const Grid& old_grid, const Grid& new_grid) {
  const std::uint32_t narrow = std::min(old_grid.ncols(), new_grid.ncols());
  const std::uint32_t wide = std::max(old_grid.ncols(), new_grid.ncols());
  // The size test also guards the loop below, which indexes matched up to narrow.
  if (narrow == wide || !columns.moves.empty() || columns.matched.size() != narrow) return false;
  for (std::uint32_t col = 0; col < narrow; ++col) {
    if (columns.matched[col] != IndexPair{col, col}) return false;
  }
  const std::vector<std::uint32_t>& one_sided = new_grid.ncols() > old_grid.ncols() ? columns.inserted : columns.deleted;
  const std::vector<std::uint32_t>& other = new_grid.ncols() > old_grid.ncols() ? columns.deleted : columns.inserted;
  // With widths 5 and 4, matched holds columns 0 to 3 and the wider side must list exactly one
  // column, 5 - 4; a column listed by the narrower side rules the reading out.
  return other.empty() && one_sided.size() == wide - narrow;
}

std::vector<IndexPair> rows_in_place(std::uint32_t count) {
  std::vector<IndexPair> rows(count);
  for (std::uint32_t row = 0; row < count; ++row) rows[row] = {row, row};
  return rows;
}

std::vector<std::uint32_t> index_range(std::uint32_t from, std::uint32_t to) {
  // Unsigned subtraction would wrap when from lies past to, so that case gives an empty list.
  std::vector<std::uint32_t> out(from < to ? to - from : 0);
  std::iota(out.begin(), out.end(), from);
  return out;
}

}  // namespace

SheetPlan aligned_rows_plan(std::string_view rule, AlignmentResult rows, const Grid& old_grid,
                            const Grid& new_grid) {
  SheetPlan plan{.rule = rule, .cells = CellPass::AlignedRows, .rows = std::move(rows)};
  if (old_grid.ncols() != new_grid.ncols()) {
    // A copy, since the plan still needs its matched rows. Moved rows follow the matched ones, so
    // the list need not ascend: a move of 2 rows from 3 to 8 appends (3, 8) and (4, 9).
    std::vector<IndexPair> paired(plan.rows.matched.begin(), plan.rows.matched.end());
    for (const BlockMove& move : plan.rows.moves) {
      for (std::uint32_t k = 0; k < move.len; ++k) paired.emplace_back(move.src_start + k, move.dst_start + k);
    }
    plan.past_width = std::move(paired);
  }
  return plan;
}

SheetPlan aligned_columns_plan(std::string_view rule, const AlignmentResult& cols, const Grid& old_grid,
                               const Grid& new_grid) {
  SheetPlan plan{.rule = rule, .cells = CellPass::AlignedColumns, .cols = cols};
  if (only_gained_past_width(cols, old_grid, new_grid)) {
    plan.past_width = rows_in_place(std::min(old_grid.nrows(), new_grid.nrows()));
  }
  return plan;
}

SheetPlan joint_plan(std::string_view rule, const JointAlignment& joint, const Grid& old_grid, const Grid& new_grid) {
  SheetPlan plan{.rule = rule, .cells = CellPass::PairedCells, .rows = joint.rows, .cols = joint.cols};
  if (only_gained_past_width(joint.cols, old_grid, new_grid)) plan.past_width = joint.rows.matched;
  return plan;
}

SheetPlan in_place_plan(std::string_view rule, CellPass cells, const Grid& old_grid, const Grid& new_grid) {
  const std::uint32_t old_rows = old_grid.nrows(), new_rows = new_grid.nrows();
  SheetPlan plan{.rule = rule, .cells = cells};
  // At most one of the two lists is filled: 10 old rows against 12 new ones insert 10 and 11 and
  // delete none.
  plan.rows.inserted = index_range(old_rows, new_rows);
  plan.rows.deleted = index_range(new_rows, old_rows);
  if (old_grid.ncols() != new_grid.ncols()) plan.past_width = rows_in_place(std::min(old_rows, new_rows));
  return plan;
}

}  // namespace gridlark
