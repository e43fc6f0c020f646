#include "core/src/engine/unlike_pairs.h"

#include <algorithm>
#include <vector>

#include "core/src/alignment/axis_maps.h"
#include "core/src/alignment/same_place_pairing.h"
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
        rows_alike(old_view.row_cells[old_row], new_view.row_cells[new_row], ctx.pool)) {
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
