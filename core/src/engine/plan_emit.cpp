#include "core/src/engine/plan_emit.h"

#include <algorithm>
#include <vector>

#include <tbb/task_group.h>

#include "core/src/align/alignment/axis_maps.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/cell_edits.h"
#include "core/src/engine/columns_past_width.h"
#include "core/src/engine/positional_diff.h"
#include "core/src/engine/replaced_run.h"
#include "core/src/engine/row_pair_diff.h"

namespace gridlark {
namespace {

using Result = std::expected<void, DiffError>;

constexpr std::string_view kPhase = "cell_diff";
// Matched rows between two tests of the time limit where rows are compared
// on the calling thread.
constexpr std::size_t kTimeCheckRows = 256;
// Without a per-operation test, the time limit is consulted this often
// while lines are reported.
constexpr std::size_t kLinesPerCheck = 4096;

std::int32_t shift(std::uint32_t from, std::uint32_t to) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(to) - from);
}

// One batch's results, emitted in order; consecutive replaced pairs run
// together across batches.
Result emit_row_results(EmitContext& ctx, ReplacedRun& run, std::span<const RowPairResult> results) {
  for (const RowPairResult& result : results) {
    if (result.replaced) {
      if (auto r = run.add(ctx, result.old_row, result.new_row); !r) return r;
      continue;
    }
    if (auto r = run.flush(ctx); !r) return r;
    if (result.unchanged) continue;
    if (auto r = emit_cell_edits(ctx, result.old_row, result.new_row, result.diff.cells); !r) return r;
  }
  return {};
}

// Matched pairs in batches, each compared on the pool while the one before
// is emitted in order here: only this thread emits, and on a tall sheet of
// narrow rows the emission takes about as long as the comparison. The time
// limit is tested between batches.
Result compare_aligned_rows(EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                            const AlignmentResult& rows) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const std::uint32_t ncols = std::min(old_grid.ncols(), new_grid.ncols());
  const std::size_t batch = row_pair_batch_size(ncols);
  const std::span<const IndexPair> matched = rows.matched;
  const CellEquality equality = aligned_equality(ctx, formula_row_map(old_view, new_view, rows),
                                                 in_place_axis(old_grid.ncols(), new_grid.ncols()));
  auto compare = [&](std::size_t begin, std::vector<RowPairResult>& into) {
    diff_matched_row_pairs_parallel(old_view, new_view, matched.subspan(begin, std::min(batch, matched.size() - begin)),
                                    ncols, ctx.config, equality, into);
  };
  ReplacedRun run(ncols);
  // Two batches' results, each taken again two batches on.
  std::vector<RowPairResult> results, next;
  if (!matched.empty() && !ctx.controller.aborted()) compare(0, results);
  for (std::size_t begin = 0; begin < matched.size() && !ctx.controller.aborted(); begin += batch) {
    tbb::task_group ahead;
    if (begin + batch < matched.size()) ahead.run([&] { compare(begin + batch, next); });
    const Result emitted = emit_row_results(ctx, run, results);
    ahead.wait();
    if (!emitted) return emitted;
    if (ctx.controller.check_timeout(ctx.warnings)) break;
    std::swap(results, next);
  }
  return run.flush(ctx);
}

// The column pairs of `cols` with those its moves carry, by new column: a
// column moved by its signature may hold a formula of the same form that
// now points elsewhere, so its cells are compared as the others are.
std::vector<IndexPair> compared_columns(const AlignmentResult& cols) {
  std::vector<IndexPair> pairs = cols.matched;
  for (const BlockMove& move : cols.moves) {
    for (std::uint32_t k = 0; k < move.len; ++k) pairs.emplace_back(move.src_start + k, move.dst_start + k);
  }
  std::sort(pairs.begin(), pairs.end(), [](const IndexPair& a, const IndexPair& b) { return a.second < b.second; });
  return pairs;
}

// Each row pair `row_pair(k)`, k below `count`, over every column pair of
// `cols` and its moves, reported at the new position with the pair's own
// shifts.
template <class RowPair>
Result compare_paired_cells(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid, std::size_t count,
                            RowPair row_pair, const AlignmentResult& cols, const CellEquality& equality) {
  const std::vector<IndexPair> col_pairs = compared_columns(cols);
  for (std::size_t k = 0; k < count; ++k) {
    if (k % kTimeCheckRows == 0 && ctx.controller.check_timeout(ctx.warnings)) break;
    const auto [old_row, new_row] = row_pair(k);
    for (const auto& [old_col, new_col] : col_pairs) {
      const Cell* old_cell = old_grid.get_cell(old_row, old_col);
      const Cell* new_cell = new_grid.get_cell(new_row, new_col);
      if (!equality.edited(old_cell, new_cell)) continue;
      if (auto r = emit_cell_edit(ctx, {new_row, new_col}, old_cell, new_cell, shift(old_row, new_row),
                                  shift(old_col, new_col));
          !r) {
        return r;
      }
    }
  }
  return {};
}

Result compare_cells(EmitContext& ctx, const PlanSides& sides, const SheetPlan& plan) {
  const Grid& old_grid = sides.old_grid;
  const Grid& new_grid = sides.new_grid;
  switch (plan.cells) {
    case CellPass::None: return {};
    case CellPass::AlignedRows: return compare_aligned_rows(ctx, *sides.old_view, *sides.new_view, plan.rows);
    case CellPass::AlignedColumns: {
      const CellEquality equality = aligned_equality(ctx, in_place_axis(old_grid.nrows(), new_grid.nrows()),
                                                     axis_map_of(plan.cols, old_grid.ncols()));
      return compare_paired_cells(
          ctx, old_grid, new_grid, std::min(old_grid.nrows(), new_grid.nrows()),
          [](std::size_t row) { return IndexPair(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(row)); },
          plan.cols, equality);
    }
    case CellPass::PairedCells: {
      const CellEquality equality = aligned_equality(ctx, axis_map_of(plan.rows, old_grid.nrows()),
                                                     axis_map_of(plan.cols, old_grid.ncols()));
      return compare_paired_cells(
          ctx, old_grid, new_grid, plan.rows.matched.size(), [&](std::size_t k) { return plan.rows.matched[k]; },
          plan.cols, equality);
    }
    case CellPass::InPlace: return compare_rows_in_place(ctx, old_grid, new_grid);
    case CellPass::InPlaceListed: return compare_listed_rows_in_place(ctx, old_grid, new_grid, plan.listed_rows);
    case CellPass::InPlaceViews: return compare_view_rows_in_place(ctx, *sides.old_view, *sides.new_view);
  }
  return {};
}

Result emit_moves(EmitContext& ctx, std::span<const BlockMove> moves, DiffOp (*op_of)(StringId, const BlockMove&)) {
  for (const BlockMove& move : moves) {
    if (auto r = emit_op(ctx, op_of(ctx.sheet, move)); !r) return r;
  }
  return {};
}

}  // namespace

Result emit_lines(EmitContext& ctx, LineChange change, std::span<const std::uint32_t> indices) {
  for (std::size_t k = 0; k < indices.size(); ++k) {
    if (k % kLinesPerCheck == 0 && ctx.controller.check_timeout(ctx.warnings)) return {};
    const std::uint32_t index = indices[k];
    DiffOp op;
    switch (change) {
      case LineChange::RowAdded: op = RowAdded{ctx.sheet, index, std::nullopt}; break;
      case LineChange::RowRemoved: op = RowRemoved{ctx.sheet, index, std::nullopt}; break;
      case LineChange::ColumnAdded: op = ColumnAdded{ctx.sheet, index, std::nullopt}; break;
      case LineChange::ColumnRemoved: op = ColumnRemoved{ctx.sheet, index, std::nullopt}; break;
    }
    if (auto r = emit_op(ctx, std::move(op)); !r) return r;
  }
  return {};
}

DiffOp moved_rows_op(StringId sheet, const BlockMove& move) {
  return BlockMovedRows{sheet, move.src_start, move.len, move.dst_start, std::nullopt};
}

DiffOp moved_columns_op(StringId sheet, const BlockMove& move) {
  return BlockMovedColumns{sheet, move.src_start, move.len, move.dst_start, std::nullopt};
}

DiffOp moved_rect_op(StringId sheet, const RectBlockMove& rect) {
  return BlockMovedRect{sheet,
                        rect.src_start_row,
                        rect.src_row_count,
                        rect.src_start_col,
                        rect.src_col_count,
                        rect.dst_start_row,
                        rect.dst_start_col,
                        rect.block_hash};
}

Result emit_plan(EmitContext& ctx, const PlanSides& sides, const SheetPlan& plan) {
  ctx.controller.report_progress(kPhase, 0);
  if (auto r = compare_cells(ctx, sides, plan); !r) return r;
  // Whatever follows an abort would be dropped by emit_op.
  if (ctx.controller.aborted()) return {};
  if (plan.past_width) {
    if (auto r = emit_columns_past_width(ctx, sides.old_grid, sides.new_grid, *plan.past_width); !r) return r;
  }
  // A reordered table has a move per row; room for them is made at once,
  // never for more than the operation limit lets through.
  std::uint64_t lines = plan.rows.inserted.size() + plan.rows.deleted.size() + plan.rows.moves.size() +
                        plan.cols.inserted.size() + plan.cols.deleted.size() + plan.cols.moves.size();
  if (ctx.config.max_ops) lines = std::min(lines, *ctx.config.max_ops - std::min(*ctx.config.max_ops, ctx.op_count));
  ctx.sink.expect(static_cast<std::size_t>(lines));
  if (auto r = emit_lines(ctx, LineChange::RowAdded, plan.rows.inserted); !r) return r;
  if (auto r = emit_lines(ctx, LineChange::RowRemoved, plan.rows.deleted); !r) return r;
  if (auto r = emit_moves(ctx, plan.rows.moves, moved_rows_op); !r) return r;
  if (!plan.past_width) {
    if (auto r = emit_lines(ctx, LineChange::ColumnAdded, plan.cols.inserted); !r) return r;
    if (auto r = emit_lines(ctx, LineChange::ColumnRemoved, plan.cols.deleted); !r) return r;
  }
  if (auto r = emit_moves(ctx, plan.cols.moves, moved_columns_op); !r) return r;
  if (!ctx.controller.aborted()) ctx.controller.report_progress(kPhase, 1);
  return {};
}

}  // namespace gridlark
