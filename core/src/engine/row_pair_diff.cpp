#include "core/src/engine/row_pair_diff.h"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "core/src/diff/config_modes.h"

namespace gridlark {
namespace {

// Rows per task: at least 16, so that a batch of 64 wide rows still spreads
// over several workers, and about 2048 cells' worth, so that narrow rows
// amortise the task (16 rows of ten cells take less than the task's own
// cost).
std::size_t rows_per_task(std::uint32_t ncols) {
  constexpr std::size_t kCellsPerTask = 2048;
  return std::clamp<std::size_t>(kCellsPerTask / std::max<std::uint32_t>(ncols, 1), 16, 1024);
}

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
  std::vector<RowPairResult> results;
  diff_matched_row_pairs_parallel(old_view, new_view, pairs, ncols, config, equality, results);
  return results;
}

void diff_matched_row_pairs_parallel(const GridView& old_view, const GridView& new_view,
                                     std::span<const IndexPair> pairs, std::uint32_t ncols, const DiffConfig& config,
                                     const CellEquality& equality, std::vector<RowPairResult>& results) {
  // Every slot is assigned below, so those kept from the last batch are
  // overwritten, not built again.
  results.resize(pairs.size());
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, pairs.size(), rows_per_task(ncols)),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t k = range.begin(); k != range.end(); ++k) {
          results[k] = compare_pair(old_view, new_view, pairs[k], ncols, config, equality);
        }
      },
      tbb::simple_partitioner{});
}

}  // namespace gridlark
