#include "core/src/engine/unlike_pairs.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/src/alignment/axis_maps.h"
#include "core/src/alignment/same_place_pairing.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/row_pair_diff.h"

namespace gridlark {
namespace {

// The operations of a removed row and an added one.
constexpr std::size_t kOneSidedCost = 2;

// Differing pairs compared at a time where most paired rows differ.
constexpr std::size_t kPairsPerStep = 4096;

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
  if (differing.empty()) return;
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const CellEquality equality = aligned_equality(ctx, axis_map_of(alignment, old_grid.nrows()),
                                                 in_place_axis(old_grid.ncols(), new_grid.ncols()));
  // Where most paired rows are unlike, a change across the columns (one
  // moved, or a column of values rewritten) explains them better than rows
  // removed and added one by one. Where most paired rows differ, that is
  // known only once they are compared; the comparison stops as soon as it
  // is, so a change across the columns of a tall sheet costs no more than
  // half a pass.
  const std::size_t most = alignment.matched.size() / 2;
  const bool may_be_most = differing.size() > most;
  const std::size_t step = may_be_most ? kPairsPerStep : differing.size();
  std::vector<IndexPair> dissolved;
  for (std::size_t begin = 0; begin < differing.size(); begin += step) {
    const std::span<const IndexPair> pairs =
        std::span<const IndexPair>(differing).subspan(begin, std::min(step, differing.size() - begin));
    const std::vector<RowPairResult> results = diff_matched_row_pairs_parallel(
        old_view, new_view, pairs, std::min(old_grid.ncols(), new_grid.ncols()), ctx.config, equality);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const auto [old_row, new_row] = pairs[i];
      if (operations(results[i]) <= kOneSidedCost ||
          rows_alike(old_view.row_cells[old_row], new_view.row_cells[new_row], ctx.pool)) {
        continue;
      }
      dissolved.push_back(pairs[i]);
    }
    if (may_be_most && dissolved.size() > most) return;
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
