/*
 * Weighs two readings of a sheet pair against each other: rows aligned with columns in place, and
 * rows and columns aligned together. A sample of differing rows tells whether the same columns
 * keep differing, the paired rows alone can then yield a column alignment, and each reading has a
 * count of the operations it would report. Nothing is emitted here, and the alignments passed in
 * are left as they were.
 */
#include "core/src/engine/shifted_columns.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/src/align/alignment/axis_maps.h"
#include "core/src/align/column_alignment/moved_columns.h"
#include "core/src/align/moves/masked_projection.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/row_pair_diff.h"

namespace gridlark {
namespace {

// Differing pairs compared to tell which columns differ.
constexpr std::size_t kSampledPairs = 64;
// Matched pairs compared at a time when the row report is counted.
constexpr std::size_t kPairsPerBatch = 4096;

// Shared by the sample and the row count, so both judge a cell by the same row map and in-place
// columns.
CellEquality row_aligned_equality(const EmitContext& ctx, const Grid& old_grid, const Grid& new_grid,
                                  const AlignmentResult& rows) {
  return aligned_equality(ctx, axis_map_of(rows, old_grid.nrows()), in_place_axis(old_grid.ncols(), new_grid.ncols()));
}

// The operations of a run of `len` replaced rows: one rectangle when the
// run is long enough, else one per row (replaced_run.h).
std::uint64_t replaced_run_length(const DiffConfig& config, std::uint64_t len) {
  if (len == 0) return 0;
  // With a minimum of 3, a run of 3 counts 1 and a run of 2 counts 2. A minimum of 0 wraps to a
  // huge number in the unsigned comparison, so every row counts by itself.
  return config.rect_replace_min_rows - 1 < len ? 1 : len;
}

}  // namespace

// Starts from one operation per one-sided row and per moved block, then adds the edits of the
// matched pairs, holding back replaced rows until their run ends because its length decides their
// cost.
std::uint64_t row_report_length(const EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                                const AlignmentResult& rows) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const std::uint32_t ncols = std::min(old_grid.ncols(), new_grid.ncols());
  const CellEquality equality = row_aligned_equality(ctx, old_grid, new_grid, rows);
  std::uint64_t length = rows.inserted.size() + rows.deleted.size() + rows.moves.size();
  // Kept outside the batch loop, so a run that crosses a batch boundary is still counted as one.
  std::uint64_t run = 0;
  IndexPair run_end{0, 0};
  const std::span<const IndexPair> matched = rows.matched;
  for (std::size_t begin = 0; begin < matched.size(); begin += kPairsPerBatch) {
    const std::span<const IndexPair> pairs =
        matched.subspan(begin, std::min(kPairsPerBatch, matched.size() - begin));
    for (const RowPairResult& result :
         diff_matched_row_pairs_parallel(old_view, new_view, pairs, ncols, ctx.config, equality)) {
      if (result.replaced) {
        // Both sides must step by one: after (4, 4) and (5, 5), the pair (6, 7) starts a new run.
        const bool continues = run > 0 && IndexPair{result.old_row, result.new_row} == run_end;
        if (!continues) length += replaced_run_length(ctx.config, run), run = 0;
        ++run;
        run_end = {result.old_row + 1, result.new_row + 1};
        continue;
      }
      length += replaced_run_length(ctx.config, run) + result.diff.cells.size();
      run = 0;
    }
  }
  // A run that reaches the last pair has no later pair to close it.
  return length + replaced_run_length(ctx.config, run);
}

bool same_columns_differ(const EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                         std::span<const u128> old_signatures, std::span<const u128> new_signatures,
                         const AlignmentResult& rows) {
  std::vector<IndexPair> differing;
  for (const auto& [old_row, new_row] : rows.matched) {
    if (old_signatures[old_row] != new_signatures[new_row]) differing.emplace_back(old_row, new_row);
  }
  // Of 100 matched pairs, 49 differing ones end the test here and 50 go on, so cells are read only
  // where the signatures already show widespread change.
  if (2 * differing.size() < rows.matched.size()) return false;
  // Spreads the sample over the whole sheet. The division rounds down, so the sample can exceed
  // 64: 200 differing pairs give a step of 3 and 67 samples, 127 give a step of 1 and all 127.
  const std::size_t step = std::max<std::size_t>(1, differing.size() / kSampledPairs);
  std::vector<IndexPair> sample;
  for (std::size_t k = 0; k < differing.size(); k += step) sample.push_back(differing[k]);
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const std::uint32_t ncols = std::min(old_grid.ncols(), new_grid.ncols());
  std::vector<std::uint32_t> differ_in(ncols, 0);
  for (const RowPairResult& result : diff_matched_row_pairs_parallel(
           old_view, new_view, sample, ncols, ctx.config, row_aligned_equality(ctx, old_grid, new_grid, rows))) {
    // A replaced row lists no cells: it differs in every column.
    if (result.replaced) {
      for (std::uint32_t& n : differ_in) ++n;
    }
    for (const CellPair& cell : result.diff.cells) ++differ_in[cell.col];
  }
  // More than half is strict: with 64 samples a column needs 33. An empty sample leaves every
  // count at 0, and no column passes.
  const auto most = static_cast<std::size_t>(
      std::count_if(differ_in.begin(), differ_in.end(), [&](std::uint32_t n) { return 2 * n > sample.size(); }));
  // Two columns that change places both differ, so one differing column is not enough.
  return most >= 2;
}

bool columns_in_place(const JointAlignment& joint, std::uint32_t old_cols, std::uint32_t new_cols) {
  const AlignmentResult& cols = joint.cols;
  return old_cols == new_cols && cols.matched.size() == old_cols && cols.moves.empty() &&
         std::all_of(cols.matched.begin(), cols.matched.end(), [](const IndexPair& p) { return p.first == p.second; });
}

std::optional<JointAlignment> columns_moved_over_paired_rows(const EmitContext& ctx, const GridView& old_view,
                                                             const GridView& new_view, const AlignmentResult& rows) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  if (rows.matched.empty() || old_grid.ncols() != new_grid.ncols()) return std::nullopt;
  // The row lists are filled in step, so row k of both projections comes from the same matched
  // pair. For pairs (0, 0), (2, 1) and (3, 2), old rows 0, 2, 3 stand beside new rows 0, 1, 2.
  std::vector<std::uint32_t> old_rows, new_rows, cols(old_grid.ncols());
  for (const auto& [o, n] : rows.matched) old_rows.push_back(o), new_rows.push_back(n);
  for (std::uint32_t col = 0; col < cols.size(); ++col) cols[col] = col;
  const MaskedProjection old_proj = project_grid_onto_indices(
      old_grid, new_region_mask(old_grid.nrows(), old_grid.ncols()), old_rows, cols);
  const MaskedProjection new_proj = project_grid_onto_indices(
      new_grid, new_region_mask(new_grid.nrows(), new_grid.ncols()), new_rows, cols);
  const GridView old_paired = build_grid_view(old_proj.grid, ctx.config);
  const GridView new_paired = build_grid_view(new_proj.grid, ctx.config);
  std::optional<AlignmentResult> moved = align_moved_column_block(old_paired, new_paired, ctx.config, ctx.pool);
  if (!moved) return std::nullopt;
  // The rows keep their sheet indices, not the projected ones; the column indices hold for the
  // full grids because every column was projected in order.
  return JointAlignment{rows, std::move(*moved)};
}

std::uint64_t joint_report_length(const EmitContext& ctx, const Grid& old_grid, const Grid& new_grid,
                                  const JointAlignment& joint, std::uint64_t enough) {
  std::uint64_t length = joint.rows.inserted.size() + joint.rows.deleted.size() + joint.rows.moves.size() +
                         joint.cols.inserted.size() + joint.cols.deleted.size() + joint.cols.moves.size();
  const CellEquality equality = aligned_equality(ctx, axis_map_of(joint.rows, old_grid.nrows()),
                                                 axis_map_of(joint.cols, old_grid.ncols()));
  for (const auto& [old_row, new_row] : joint.rows.matched) {
    // Checked once per row, so the result can pass enough by part of a row: with enough at 100, a
    // count of 98 and a row of 5 edits return 103. Such a result is a lower bound, not the full
    // length.
    if (length >= enough) return length;
    for (const auto& [old_col, new_col] : joint.cols.matched) {
      // Each differing cell counts, with no rule for replaced rows: a row that differs in 8 paired
      // columns adds 8 here, where row_report_length may count it as 1.
      length += equality.differ(old_grid.get_cell(old_row, old_col), new_grid.get_cell(new_row, new_col)) ? 1 : 0;
    }
  }
  return length;
}

}  // namespace gridlark
