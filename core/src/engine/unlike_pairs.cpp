#include "core/src/engine/unlike_pairs.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/src/align/alignment/axis_maps.h"
#include "core/src/align/alignment/move_lookup.h"
#include "core/src/align/alignment/same_place_pairing.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/row_pair_diff.h"
#include "core/src/model/common/ordered_filter.h"

namespace gridlark {
namespace {

// The operations of a removed row and an added one.
constexpr std::size_t kOneSidedCost = 2;

// Differing pairs compared at a time where most paired rows differ.
constexpr std::size_t kPairsPerStep = 4096;

// Pairs per task where the pairs whose signatures differ are listed.
constexpr std::size_t kPairsPerTask = std::size_t{1} << 16;

// The pairs of `matched` whose rows' signatures differ, in order: found on
// the pool, since a tall sheet pairs a million rows and differs in a few.
std::vector<IndexPair> differing_pairs(std::span<const IndexPair> matched, std::span<const u128> old_signatures,
                                       std::span<const u128> new_signatures) {
  return filter_in_order<IndexPair>(
      matched.size(), kPairsPerTask,
      [&](std::size_t k) { return old_signatures[matched[k].first] != new_signatures[matched[k].second]; },
      [&](std::size_t k) { return matched[k]; });
}

std::size_t operations(const RowPairResult& result) {
  if (result.unchanged) return 0;
  return result.replaced ? 1 : result.diff.cells.size();
}

// Turns the listed pairs of `alignment.matched` (ascending) into a deleted
// and an inserted row each.
void dissolve(const std::vector<IndexPair>& dissolved, AlignmentResult& alignment) {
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

// The moves without the listed rows (old indices, ascending): each move
// splits into the runs of rows left.
std::vector<BlockMove> moves_without(const std::vector<BlockMove>& moves, const std::vector<std::uint32_t>& rows) {
  std::vector<BlockMove> kept;
  for (const BlockMove& m : moves) {
    std::uint32_t run = 0;
    for (std::uint32_t k = 0; k <= m.len; ++k) {
      if (k < m.len && !std::binary_search(rows.begin(), rows.end(), m.src_start + k)) {
        ++run;
        continue;
      }
      if (run > 0) kept.push_back(BlockMove{m.src_start + k - run, m.dst_start + k - run, run});
      run = 0;
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace

void dissolve_unlike_pairs(const EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                           std::span<const u128> old_signatures, std::span<const u128> new_signatures,
                           AlignmentResult& alignment) {
  const std::vector<IndexPair> differing = differing_pairs(alignment.matched, old_signatures, new_signatures);
  if (differing.empty()) return;
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const CellEquality equality = aligned_equality(ctx, formula_row_map(old_view, new_view, alignment),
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
          rows_one_record(old_view, old_row, new_view, new_row, ctx.pool)) {
        continue;
      }
      dissolved.push_back(pairs[i]);
    }
    if (may_be_most && dissolved.size() > most) return;
  }
  dissolve(dissolved, alignment);
}

void dissolve_unlike_pairs_across_columns(const EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                                          JointAlignment& joint) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const CellEquality equality = aligned_equality(ctx, axis_map_of(joint.rows, old_grid.nrows()),
                                                 axis_map_of(joint.cols, old_grid.ncols()));
  // Rows were moved by their cells in the columns paired by content alone:
  // a moved row with an edit in another column is a removed and an added
  // row, as no edit lands on a move's destination.
  std::vector<IndexPair> moved_and_edited;
  // Other pairs with more edits than a removed and an added row, and how
  // many pairs differ at all.
  std::vector<IndexPair> costly;
  std::size_t differing = 0;
  const MoveLookup moves(joint.rows.moves);
  for (const IndexPair& pair : joint.rows.matched) {
    const bool moved = moves.carries(pair);
    std::size_t edits = 0;
    for (const auto& [old_col, new_col] : joint.cols.matched) {
      if (equality.differ(old_grid.get_cell(pair.first, old_col), new_grid.get_cell(pair.second, new_col)) &&
          (++edits > kOneSidedCost || moved)) {
        break;
      }
    }
    if (moved) {
      if (edits > 0) moved_and_edited.push_back(pair);
      continue;
    }
    differing += edits > 0 ? 1 : 0;
    if (edits > kOneSidedCost) costly.push_back(pair);
  }
  if (!moved_and_edited.empty()) {
    std::vector<std::uint32_t> rows;
    for (const IndexPair& pair : moved_and_edited) rows.push_back(pair.first);
    joint.rows.moves = moves_without(joint.rows.moves, rows);
    dissolve(moved_and_edited, joint.rows);
  }
  if (costly.empty() || 2 * differing > joint.rows.matched.size()) return;
  const PairedColumnCells paired(joint.cols.matched, old_grid.ncols(), new_grid.ncols());
  std::vector<IndexPair> dissolved;
  std::vector<ViewCell> old_cells, new_cells;
  for (const auto& [old_row, new_row] : costly) {
    paired.old_row(old_view.row_cells[old_row], old_cells);
    paired.new_row(new_view.row_cells[new_row], new_cells);
    if (!rows_alike(RowCellsRef(old_cells), RowCellsRef(new_cells), ctx.pool)) dissolved.emplace_back(old_row, new_row);
  }
  dissolve(dissolved, joint.rows);
}

}  // namespace gridlark
