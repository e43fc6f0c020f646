#include "core/src/engine/unlike_pairs.h"

#include <algorithm>
#include <vector>

#include "core/src/alignment/axis_maps.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/row_pair_diff.h"

namespace gridlark {
namespace {

// The operations of a removed row and an added one.
constexpr std::size_t kOneSidedCost = 2;

std::size_t operations(const RowPairResult& result) {
  if (result.unchanged) return 0;
  return result.replaced ? 1 : result.diff.cells.size();
}

bool agree(const Cell* old_cell, const Cell* new_cell, const CellEquality& equality) {
  if (equality.equal(old_cell, new_cell)) return true;
  if (old_cell == nullptr || new_cell == nullptr) return false;
  const auto old_formula = old_cell->formula(), new_formula = new_cell->formula();
  return old_formula && new_formula && equality.formulas_equal(*old_formula, *new_formula);
}

// More than half of the fuller row's cells agree at the same columns.
bool alike(RowCellsRef old_row, RowCellsRef new_row, const CellEquality& equality) {
  const std::size_t fuller = std::max(old_row.size(), new_row.size());
  std::size_t agreeing = 0;
  auto old_it = old_row.begin(), new_it = new_row.begin();
  while (old_it != old_row.end() && new_it != new_row.end()) {
    const ViewCell o = *old_it, n = *new_it;
    if (o.col < n.col) {
      ++old_it;
    } else if (n.col < o.col) {
      ++new_it;
    } else {
      agreeing += agree(o.cell, n.cell, equality) ? 1 : 0;
      ++old_it;
      ++new_it;
    }
  }
  return 2 * agreeing > fuller;
}

}  // namespace

void dissolve_unlike_pairs(const EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                           std::span<const u128> old_signatures, std::span<const u128> new_signatures,
                           AlignmentResult& alignment) {
  std::vector<IndexPair> differing;
  for (const auto& [old_row, new_row] : alignment.matched) {
    if (old_signatures[old_row] != new_signatures[new_row]) differing.emplace_back(old_row, new_row);
  }
  // Where most paired rows differ, a change across the columns (one moved,
  // or a column of values rewritten) explains them better than rows
  // removed and added one by one.
  if (differing.empty() || 2 * differing.size() > alignment.matched.size()) return;
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const CellEquality equality = aligned_equality(ctx, axis_map_of(alignment, old_grid.nrows()),
                                                 in_place_axis(old_grid.ncols(), new_grid.ncols()));
  const std::vector<RowPairResult> results = diff_matched_row_pairs_parallel(
      old_view, new_view, differing, std::min(old_grid.ncols(), new_grid.ncols()), ctx.config, equality);
  std::vector<IndexPair> dissolved;
  for (std::size_t i = 0; i < differing.size(); ++i) {
    const auto [old_row, new_row] = differing[i];
    if (operations(results[i]) <= kOneSidedCost ||
        alike(old_view.row_cells[old_row], new_view.row_cells[new_row], equality)) {
      continue;
    }
    dissolved.push_back(differing[i]);
  }
  if (dissolved.empty()) return;
  std::erase_if(alignment.matched,
                [&](const IndexPair& p) { return std::binary_search(dissolved.begin(), dissolved.end(), p); });
  for (const auto& [old_row, new_row] : dissolved) {
    alignment.deleted.push_back(old_row);
    alignment.inserted.push_back(new_row);
  }
  std::sort(alignment.deleted.begin(), alignment.deleted.end());
  std::sort(alignment.inserted.begin(), alignment.inserted.end());
}

}  // namespace gridlark
