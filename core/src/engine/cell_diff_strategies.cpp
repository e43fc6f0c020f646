#include "core/src/engine/cell_diff_strategies.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include "core/src/align/alignment/alignment_refinement.h"
#include "core/src/align/alignment/axis_maps.h"
#include "core/src/align/alignment/same_place_pairing.h"
#include "core/src/align/alignment/sequence_alignment.h"
#include "core/src/align/column_alignment/column_alignment.h"
#include "core/src/align/column_alignment/joint_alignment.h"
#include "core/src/align/column_alignment/moved_columns.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/cell_edits.h"
#include "core/src/engine/columns_past_width.h"
#include "core/src/engine/positional_diff.h"
#include "core/src/engine/replaced_run.h"
#include "core/src/engine/row_pair_diff.h"
#include "core/src/engine/shifted_columns.h"
#include "core/src/engine/unlike_pairs.h"
#include "core/src/model/common/stop_check.h"

namespace gridlark {
namespace {

constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

constexpr std::string_view kPhase = "cell_diff";
// Matched rows between two tests of the time limit where rows are compared
// on the calling thread.
constexpr std::size_t kTimeCheckRows = 256;

// Matched pairs per batch, by the compared width: one batch's results stay
// small on wide sheets, and the time limit is tested between batches.
std::size_t batch_size(std::uint32_t ncols) {
  if (ncols < 512) return 1024;
  if (ncols < 2048) return 256;
  return 64;
}

// Lets the row alignment stop on the diff's time limit.
class ControllerStop final : public StopCheck {
 public:
  explicit ControllerStop(EmitContext& ctx) : ctx_(ctx) {}
  bool should_stop() override { return ctx_.controller.check_timeout(ctx_.warnings); }

 private:
  EmitContext& ctx_;
};

bool matches_every_row_in_place(const AlignmentResult& a, const Grid& old_grid, const Grid& new_grid) {
  if (old_grid.nrows() != new_grid.nrows() || a.matched.size() != old_grid.nrows()) return false;
  return std::all_of(a.matched.begin(), a.matched.end(), [](const IndexPair& p) { return p.first == p.second; });
}

// Every column of the narrower grid kept in place and the others one-sided:
// the change is at the table's right edge, where columns_past_width.h
// decides between columns and cells.
bool only_gained_past_width(const AlignmentResult& columns, const Grid& old_grid, const Grid& new_grid) {
  const std::uint32_t narrow = std::min(old_grid.ncols(), new_grid.ncols());
  const std::uint32_t wide = std::max(old_grid.ncols(), new_grid.ncols());
  if (narrow == wide || !columns.moves.empty() || columns.matched.size() != narrow) return false;
  for (std::uint32_t col = 0; col < narrow; ++col) {
    if (columns.matched[col] != IndexPair{col, col}) return false;
  }
  const std::vector<std::uint32_t>& one_sided = new_grid.ncols() > old_grid.ncols() ? columns.inserted : columns.deleted;
  const std::vector<std::uint32_t>& other = new_grid.ncols() > old_grid.ncols() ? columns.deleted : columns.inserted;
  return other.empty() && one_sided.size() == wide - narrow;
}

std::expected<void, DiffError> aligned_rows_with_progress(EmitContext& ctx, const GridView& old_view,
                                                          const GridView& new_view, const AlignmentResult& a) {
  ctx.controller.report_progress(kPhase, 0);
  if (auto r = diff_aligned_rows(ctx, old_view, new_view, a); !r) return r;
  ctx.controller.report_progress(kPhase, 1);
  return {};
}

std::expected<void, DiffError> positional_full(EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                                               const Grid& old_grid, const Grid& new_grid) {
  return diff_positional_resized(ctx, old_view, new_view, old_grid.nrows(), old_grid.ncols(), new_grid.nrows(),
                                 new_grid.ncols());
}

}  // namespace

std::expected<void, DiffError> diff_aligned_rows(EmitContext& ctx, const GridView& old_view,
                                                 const GridView& new_view, const AlignmentResult& alignment) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const std::uint32_t ncols = std::min(old_grid.ncols(), new_grid.ncols());
  const std::size_t batch = batch_size(ncols);
  const std::span<const IndexPair> matched = alignment.matched;
  const CellEquality equality = aligned_equality(ctx, axis_map_of(alignment, old_grid.nrows()),
                                                 in_place_axis(old_grid.ncols(), new_grid.ncols()));
  ReplacedRun run(ncols);
  for (std::size_t begin = 0; begin < matched.size() && !ctx.controller.aborted(); begin += batch) {
    const std::span<const IndexPair> pairs = matched.subspan(begin, std::min(batch, matched.size() - begin));
    for (const RowPairResult& result :
         diff_matched_row_pairs_parallel(old_view, new_view, pairs, ncols, ctx.config, equality)) {
      if (result.replaced) {
        if (auto r = run.add(ctx, result.old_row, result.new_row); !r) return r;
        continue;
      }
      if (auto r = run.flush(ctx); !r) return r;
      if (result.unchanged) continue;
      if (auto r = emit_cell_edits(ctx, result.old_row, result.new_row, result.diff.cells); !r) return r;
    }
    if (ctx.controller.check_timeout(ctx.warnings)) break;
  }
  // What follows is emitted even after an abort; emit_op drops it then.
  if (auto r = run.flush(ctx); !r) return r;
  if (old_grid.ncols() != new_grid.ncols()) {
    std::vector<IndexPair> paired(matched.begin(), matched.end());
    for (const BlockMove& move : alignment.moves) {
      for (std::uint32_t k = 0; k < move.len; ++k) paired.emplace_back(move.src_start + k, move.dst_start + k);
    }
    if (auto r = emit_columns_past_width(ctx, old_grid, new_grid, paired); !r) return r;
  }
  for (std::uint32_t row : alignment.inserted) {
    if (auto r = emit_op(ctx, RowAdded{ctx.sheet, row, std::nullopt}); !r) return r;
  }
  for (std::uint32_t row : alignment.deleted) {
    if (auto r = emit_op(ctx, RowRemoved{ctx.sheet, row, std::nullopt}); !r) return r;
  }
  for (const BlockMove& move : alignment.moves) {
    if (auto r = emit_op(ctx, BlockMovedRows{ctx.sheet, move.src_start, move.len, move.dst_start, std::nullopt}); !r) {
      return r;
    }
  }
  return {};
}

std::expected<void, DiffError> diff_aligned_columns(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid,
                                                    const AlignmentResult& columns) {
  const std::uint32_t nrows = std::min(old_grid.nrows(), new_grid.nrows());
  const CellEquality equality = aligned_equality(ctx, in_place_axis(old_grid.nrows(), new_grid.nrows()),
                                                 axis_map_of(columns, old_grid.ncols()));
  for (std::uint32_t row = 0; row < nrows; ++row) {
    if (row % kTimeCheckRows == 0 && ctx.controller.check_timeout(ctx.warnings)) break;
    for (const auto& [old_col, new_col] : columns.matched) {
      const Cell* old_cell = old_grid.get_cell(row, old_col);
      const Cell* new_cell = new_grid.get_cell(row, new_col);
      if (equality.equal(old_cell, new_cell)) continue;
      const auto col_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(new_col) - old_col);
      if (auto r = emit_cell_edit(ctx, {row, new_col}, old_cell, new_cell, 0, col_shift); !r) return r;
    }
  }
  if (only_gained_past_width(columns, old_grid, new_grid)) {
    std::vector<IndexPair> rows(nrows);
    for (std::uint32_t row = 0; row < nrows; ++row) rows[row] = {row, row};
    return emit_columns_past_width(ctx, old_grid, new_grid, rows);
  }
  for (std::uint32_t col : columns.inserted) {
    if (auto r = emit_op(ctx, ColumnAdded{ctx.sheet, col, std::nullopt}); !r) return r;
  }
  for (std::uint32_t col : columns.deleted) {
    if (auto r = emit_op(ctx, ColumnRemoved{ctx.sheet, col, std::nullopt}); !r) return r;
  }
  for (const BlockMove& move : columns.moves) {
    if (auto r = emit_op(ctx, BlockMovedColumns{ctx.sheet, move.src_start, move.len, move.dst_start, std::nullopt});
        !r) {
      return r;
    }
  }
  return {};
}

std::expected<void, DiffError> diff_aligned_rows_and_columns(EmitContext& ctx, const Grid& old_grid,
                                                             const Grid& new_grid, const JointAlignment& joint) {
  const CellEquality equality = aligned_equality(ctx, axis_map_of(joint.rows, old_grid.nrows()),
                                                 axis_map_of(joint.cols, old_grid.ncols()));
  ctx.controller.report_progress(kPhase, 0);
  const std::size_t count = joint.rows.matched.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (k % kTimeCheckRows == 0 && ctx.controller.check_timeout(ctx.warnings)) break;
    const auto [old_row, new_row] = joint.rows.matched[k];
    const auto row_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(new_row) - old_row);
    for (const auto& [old_col, new_col] : joint.cols.matched) {
      const Cell* old_cell = old_grid.get_cell(old_row, old_col);
      const Cell* new_cell = new_grid.get_cell(new_row, new_col);
      if (equality.equal(old_cell, new_cell)) continue;
      const auto col_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(new_col) - old_col);
      if (auto r = emit_cell_edit(ctx, {new_row, new_col}, old_cell, new_cell, row_shift, col_shift); !r) return r;
    }
  }
  // What follows is emitted even after an abort; emit_op drops it then.
  const bool past_width = only_gained_past_width(joint.cols, old_grid, new_grid);
  if (past_width) {
    if (auto r = emit_columns_past_width(ctx, old_grid, new_grid, joint.rows.matched); !r) return r;
  }
  for (std::uint32_t row : joint.rows.inserted) {
    if (auto r = emit_op(ctx, RowAdded{ctx.sheet, row, std::nullopt}); !r) return r;
  }
  for (std::uint32_t row : joint.rows.deleted) {
    if (auto r = emit_op(ctx, RowRemoved{ctx.sheet, row, std::nullopt}); !r) return r;
  }
  for (const BlockMove& move : joint.rows.moves) {
    if (auto r = emit_op(ctx, BlockMovedRows{ctx.sheet, move.src_start, move.len, move.dst_start, std::nullopt}); !r) {
      return r;
    }
  }
  if (!past_width) {
    for (std::uint32_t col : joint.cols.inserted) {
      if (auto r = emit_op(ctx, ColumnAdded{ctx.sheet, col, std::nullopt}); !r) return r;
    }
    for (std::uint32_t col : joint.cols.deleted) {
      if (auto r = emit_op(ctx, ColumnRemoved{ctx.sheet, col, std::nullopt}); !r) return r;
    }
  }
  for (const BlockMove& move : joint.cols.moves) {
    if (auto r = emit_op(ctx, BlockMovedColumns{ctx.sheet, move.src_start, move.len, move.dst_start, std::nullopt});
        !r) {
      return r;
    }
  }
  ctx.controller.report_progress(kPhase, 1);
  return {};
}

namespace {

// What diff_sheet_aligned does once the rows are aligned.
std::expected<void, DiffError> diff_rows_aligned(EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                                                 const Grid& old_grid, const Grid& new_grid, RowAlignment rows) {
  // Rows whose content sits elsewhere are moves already (align_rows), so
  // that no such row is paired at the same place and taken for an edited one.
  AlignmentResult& a = rows.alignment;
  ControllerStop stop(ctx);
  const std::vector<IndexPair> paired_in_place =
      pair_rows_in_place(a, old_view, new_view, ctx.pool, ctx.config, &stop);
  if (ctx.config.max_move_iterations == 0) refine_alignment(old_grid, new_grid, a, rows.old_signatures, rows.new_signatures);
  const bool one_sided = !a.inserted.empty() || !a.deleted.empty();
  // Rows paired beside inserted or deleted ones may all differ in the same
  // few columns: columns that changed places, told apart by their cells
  // row by row where their contents alone (words of one list) do not. That
  // reading is kept where its report is shorter than the row-aligned one,
  // whose length `known` gives when it was counted already.
  auto columns_shifted = [&](const AlignmentResult& paired) {
    return old_grid.ncols() == new_grid.ncols() &&
           same_columns_differ(ctx, old_view, new_view, rows.old_signatures, rows.new_signatures, paired);
  };
  auto columns_moved_among = [&](const AlignmentResult& paired,
                                 std::optional<std::uint64_t> known = std::nullopt) -> std::optional<JointAlignment> {
    std::optional<JointAlignment> moved = columns_moved_over_paired_rows(ctx, old_view, new_view, paired);
    if (!moved) return std::nullopt;
    const std::uint64_t enough = known ? *known : row_report_length(ctx, old_view, new_view, paired);
    if (joint_report_length(ctx, old_grid, new_grid, *moved, enough) >= enough) return std::nullopt;
    return moved;
  };
  // Rows and columns aligned together where the widths differ and the rows
  // alone do not explain the change: a column inserted or deleted changes
  // every row's signature.
  std::optional<JointAlignment> joint;
  auto align_jointly = [&] {
    joint = align_rows_and_columns(old_view, new_view, ctx.config, ctx.pool);
    if (!joint) return false;
    dissolve_unlike_pairs_across_columns(ctx, old_view, new_view, *joint);
    if (columns_in_place(*joint, old_grid.ncols(), new_grid.ncols()) && columns_shifted(joint->rows)) {
      if (std::optional<JointAlignment> moved = columns_moved_among(joint->rows)) joint = std::move(moved);
    }
    return true;
  };
  bool joint_tried = false;
  auto try_joint = [&](bool any_width = false) {
    if (!joint_tried && (any_width || old_grid.ncols() != new_grid.ncols())) align_jointly();
    joint_tried = true;
    return joint.has_value();
  };
  // Where the rows alone do not align, a column moved in a sheet of one
  // width may be what changed them all.
  if (one_sided && a.matched.empty()) {
    if (try_joint(true)) return diff_aligned_rows_and_columns(ctx, old_grid, new_grid, *joint);
    return positional_full(ctx, old_view, new_view, old_grid, new_grid);
  }
  if (alignment_untrustworthy(old_grid, new_grid, a, ctx.config, rows.old_signatures, rows.new_signatures,
                              paired_in_place)) {
    if (try_joint(true)) return diff_aligned_rows_and_columns(ctx, old_grid, new_grid, *joint);
    if (std::optional<JointAlignment> moved = columns_shifted(a) ? columns_moved_among(a) : std::nullopt) {
      return diff_aligned_rows_and_columns(ctx, old_grid, new_grid, *moved);
    }
    return positional_full(ctx, old_view, new_view, old_grid, new_grid);
  }
  // The rows as aligned, each pair of unlike rows at one place read as the
  // removed and the added row it is.
  auto rows_aligned = [&] {
    dissolve_unlike_pairs(ctx, old_view, new_view, rows.old_signatures, rows.new_signatures, a);
    return aligned_rows_with_progress(ctx, old_view, new_view, a);
  };
  if (!a.moves.empty()) return rows_aligned();
  if (!one_sided) {
    // A column alignment alone cannot tell a column whose formulas now read
    // #REF! from a column added: the joint one pairs it with its old self.
    if (try_joint()) return diff_aligned_rows_and_columns(ctx, old_grid, new_grid, *joint);
    std::optional<AlignmentResult> columns = align_columns(old_view, new_view, ctx.config, ctx.pool);
    // Columns removed and added at once in a sheet of one width may be one
    // moved block beside edited columns.
    if (!columns || (!columns->inserted.empty() && !columns->deleted.empty())) {
      if (auto moved = align_moved_column_block(old_view, new_view, ctx.config, ctx.pool)) columns = std::move(moved);
    }
    // Rows paired at one place over inserted and deleted ones leave every
    // column differing from its old self: columns paired by content tell
    // the rows, where that report is the shorter. (Where the widths differ
    // the joint alignment was tried above.)
    if (columns && !columns->inserted.empty() && !columns->deleted.empty() &&
        old_grid.ncols() == new_grid.ncols() && align_jointly()) {
      const JointAlignment in_place{a, *columns};
      const std::uint64_t enough = joint_report_length(ctx, old_grid, new_grid, in_place, kUnbounded);
      if (joint_report_length(ctx, old_grid, new_grid, *joint, enough) < enough) {
        return diff_aligned_rows_and_columns(ctx, old_grid, new_grid, *joint);
      }
    }
    if (!columns) columns = align_single_column_change(old_view, new_view, ctx.config);
    if (columns) {
      ctx.controller.report_progress(kPhase, 0);
      if (auto r = diff_aligned_columns(ctx, old_grid, new_grid, *columns); !r) return r;
      ctx.controller.report_progress(kPhase, 1);
      return {};
    }
    if (matches_every_row_in_place(a, old_grid, new_grid)) return rows_aligned();
  }
  // Most rows left unpaired in a sheet of one width: a moved column may be
  // what changed them.
  const bool rows_mostly_unpaired =
      2 * a.matched.size() < std::min(old_view.row_meta.size(), new_view.row_meta.size());
  if (try_joint(rows_mostly_unpaired)) return diff_aligned_rows_and_columns(ctx, old_grid, new_grid, *joint);
  if (!one_sided || rows_mostly_unpaired || old_grid.ncols() != new_grid.ncols()) return rows_aligned();
  // Rows paired at one place beside the inserted or deleted ones may all
  // differ in the same few columns: columns that changed places.
  dissolve_unlike_pairs(ctx, old_view, new_view, rows.old_signatures, rows.new_signatures, a);
  if (columns_shifted(a)) {
    // Columns paired by content, or by their cells in the rows as paired here.
    const std::uint64_t enough = row_report_length(ctx, old_view, new_view, a);
    if (align_jointly() && joint_report_length(ctx, old_grid, new_grid, *joint, enough) < enough) {
      return diff_aligned_rows_and_columns(ctx, old_grid, new_grid, *joint);
    }
    if (std::optional<JointAlignment> moved = columns_moved_among(a, enough)) {
      return diff_aligned_rows_and_columns(ctx, old_grid, new_grid, *moved);
    }
  }
  return aligned_rows_with_progress(ctx, old_view, new_view, a);
}

}  // namespace

std::expected<void, DiffError> diff_sheet_aligned(EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                                              const Grid& old_grid, const Grid& new_grid) {
  ControllerStop stop(ctx);
  return diff_rows_aligned(ctx, old_view, new_view, old_grid, new_grid,
                           align_rows(old_view, new_view, ctx.config, &stop));
}

std::expected<void, DiffError> diff_sheet_aligned_columns_later(EmitContext& ctx, GridView& old_view,
                                                                GridView& new_view, const Grid& old_grid,
                                                                const Grid& new_grid) {
  ControllerStop stop(ctx);
  RowAlignment rows;
  // Isolated, so that while the alignment waits on the pool it takes up no
  // column's hashing.
  tbb::parallel_invoke(
      [&] { tbb::this_task_arena::isolate([&] { rows = align_rows(old_view, new_view, ctx.config, &stop); }); },
      [&] { hash_view_columns(old_view); }, [&] { hash_view_columns(new_view); });
  return diff_rows_aligned(ctx, old_view, new_view, old_grid, new_grid, std::move(rows));
}

}  // namespace gridlark
