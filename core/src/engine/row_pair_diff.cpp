#include "core/src/engine/row_pair_diff.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "core/src/diff/config_modes.h"

namespace gridlark {
namespace {

// Rows per task: small enough that a batch of 64 wide rows still spreads
// over several workers, large enough that narrow rows amortise the task.
constexpr std::size_t kRowsPerTask = 16;

RowPairResult compare_pair(const GridView& old_view, const GridView& new_view, IndexPair pair,
                           std::uint32_t ncols, const DiffConfig& config, const CellEquality& equality) {
  RowPairResult result;
  result.old_row = pair.first;
  result.new_row = pair.second;
  if (pair.first >= old_view.row_meta.size() || pair.second >= new_view.row_meta.size()) {
    result.unchanged = true;
    return result;
  }
  if (skips_equal_rows(config) &&
      row_cells_unchanged(old_view, new_view, pair.first, pair.second, equality)) {
    result.unchanged = true;
    return result;
  }
  result.diff = diff_sparse_rows(config, ncols, {*old_view.grid, pair.first, old_view.row_cells[pair.first]},
                                 {*new_view.grid, pair.second, new_view.row_cells[pair.second]}, equality);
  result.replaced = result.diff.replaced;
  return result;
}

}  // namespace

std::vector<RowPairResult> diff_matched_row_pairs_parallel(const GridView& old_view, const GridView& new_view,
                                                           std::span<const IndexPair> pairs,
                                                           std::uint32_t ncols, const DiffConfig& config,
                                                           const CellEquality& equality) {
  std::vector<RowPairResult> results(pairs.size());
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, pairs.size(), kRowsPerTask),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t k = range.begin(); k != range.end(); ++k) {
          results[k] = compare_pair(old_view, new_view, pairs[k], ncols, config, equality);
        }
      },
      tbb::simple_partitioner{});
  return results;
}

}  // namespace gridlark
