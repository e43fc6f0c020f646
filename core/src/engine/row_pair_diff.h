// The cell comparison of many matched row pairs at once, on the
// work-stealing pool. Pure: the views and the configuration are only read,
// nothing is emitted, and the results come back in the order of the pairs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/engine/cell_compare.h"

namespace gridlark {

struct RowPairResult {
  RowDiff diff;
  std::uint32_t old_row = 0;
  std::uint32_t new_row = 0;
  bool unchanged = false;  // skipped: equal cells at equal columns, or a row outside its view
  bool replaced = false;
};

// Row pairs handed to diff_matched_row_pairs_parallel at once, by the
// compared width: 1024, 256 or 64 as it is below 512, below 2048, or more,
// so that one batch's results stay small on wide sheets and the time limit
// is tested between batches. Narrow rows go in batches of about 128Ki
// cells, at most 16384 rows: a batch of 1024 rows of ten cells is over
// before the pool has woken, and a tall sheet would wait on a thousand.
constexpr std::size_t row_pair_batch_size(std::uint32_t ncols) {
  constexpr std::size_t kNarrowBatchCells = std::size_t{1} << 17;
  if (ncols < 512) return std::clamp<std::size_t>(kNarrowBatchCells / std::max<std::uint32_t>(ncols, 1), 1024, 16384);
  if (ncols < 2048) return 256;
  return 64;
}

// One result per pair of `pairs`, in order, compared over `ncols` columns
// with diff_sparse_rows under `equality`. A pair is skipped as unchanged when a row lies
// outside its view, or (unless `disable_dense_row_replace`) when
// row_cells_unchanged holds. The cell pointers of the results point into
// the views' grids.
std::vector<RowPairResult> diff_matched_row_pairs_parallel(const GridView& old_view, const GridView& new_view,
                                                           std::span<const IndexPair> pairs,
                                                           std::uint32_t ncols, const DiffConfig& config,
                                                           const CellEquality& equality = CellEquality::exact());

// The same into `results`, whose room is kept from one batch to the next: a
// batch of narrow rows holds thousands of results, and a buffer that size
// freed and taken again comes back as fresh pages.
void diff_matched_row_pairs_parallel(const GridView& old_view, const GridView& new_view,
                                     std::span<const IndexPair> pairs, std::uint32_t ncols, const DiffConfig& config,
                                     const CellEquality& equality, std::vector<RowPairResult>& results);

}  // namespace gridlark
