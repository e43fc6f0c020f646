#include "core/src/engine/grid_diff.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <tbb/parallel_invoke.h>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/engine/cell_diff_strategies.h"
#include "core/src/engine/fast_path.h"
#include "core/src/engine/move_detection.h"
#include "core/src/engine/plan_emit.h"
#include "core/src/engine/route_trace.h"
#include "core/src/model/common/saturating.h"

namespace gridlark {
namespace {

// Bytes the full comparison (views, alignment, masks) is estimated to need:
// per row and per column record, per stored cell, and per aligned index.
std::uint64_t estimate_full_diff_bytes(const Grid& old_grid, const Grid& new_grid) {
  const std::uint64_t n1 = old_grid.cell_count(), n2 = new_grid.cell_count();
  if (n1 >= (std::uint64_t{1} << 60) || n2 >= (std::uint64_t{1} << 60)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  const std::uint64_t r1 = old_grid.nrows(), r2 = new_grid.nrows();
  const std::uint64_t c1 = old_grid.ncols(), c2 = new_grid.ncols();
  std::uint64_t e = saturating_mul(r1 + r2, 68);
  e = saturating_add(e, saturating_mul(c1 + c2, 620));
  e = saturating_add(e, saturating_mul(saturating_add(n1, n2), 16));
  return saturating_add(e, saturating_mul(std::max(r1, r2) + std::max(c1, c2), 32));
}

bool same_signatures(const std::optional<std::vector<u128>>& a, const std::optional<std::vector<u128>>& b) {
  return a->size() == b->size() && std::equal(a->begin(), a->end(), b->begin());
}

// Whether every formula of one grid is at the same place in the other with
// the same text: signatures hold formulas by their form, which leaves out
// what the references point at.
bool same_formulas(const Grid& old_grid, const Grid& new_grid) {
  std::uint64_t old_count = 0, new_count = 0;
  bool same = true;
  old_grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    const auto id = cell.formula();
    if (!id || !same) return;
    ++old_count;
    const Cell* other = new_grid.get_cell(row, col);
    same = other != nullptr && other->formula() == id;
  });
  if (!same) return false;
  new_grid.for_each_cell([&](std::uint32_t, std::uint32_t, const Cell& cell) { new_count += cell.formula() ? 1 : 0; });
  return old_count == new_count;
}

// Identity of two grids of equal shape: by the cached 128-bit signatures and
// the formulas' texts when both sides have signatures, else by their storage.
bool grids_identical(const Grid& old_grid, const Grid& new_grid) {
  if (old_grid.cell_count() != new_grid.cell_count()) return false;
  if (old_grid.cell_count() == 0) return true;
  if (!old_grid.row_signatures() || !new_grid.row_signatures()) return grid_storage_eq(old_grid, new_grid);
  if (!same_signatures(old_grid.row_signatures(), new_grid.row_signatures())) return false;
  if (!old_grid.col_signatures() || !new_grid.col_signatures()) return grid_storage_eq(old_grid, new_grid);
  return same_signatures(old_grid.col_signatures(), new_grid.col_signatures()) && same_formulas(old_grid, new_grid);
}

// Against a sheet without cells there is nothing to align: each row of the
// other side that holds a cell is added or removed, and its empty rows and
// its columns say nothing.
SheetPlan against_empty_plan(const Grid& old_grid, const Grid& new_grid) {
  const bool added = old_grid.cell_count() == 0;
  const Grid& filled = added ? new_grid : old_grid;
  std::vector<bool> holds_cells(filled.nrows(), false);
  filled.for_each_cell([&](std::uint32_t row, std::uint32_t, const Cell&) { holds_cells[row] = true; });
  SheetPlan plan{.rule = "against-empty"};
  std::vector<std::uint32_t>& rows = added ? plan.rows.inserted : plan.rows.deleted;
  for (std::uint32_t row = 0; row < filled.nrows(); ++row) {
    if (holds_cells[row]) rows.push_back(row);
  }
  return plan;
}

// The rows and columns up to the last that holds a cell, on each side. A
// dense grid is searched from its far edges, which nearly always hold a
// cell at once: a walk over every slot of a million-row pair costs more
// than the rest of the steps before the alignment.
HeldExtent held_extent(const Grid& old_grid, const Grid& new_grid) {
  HeldExtent held{0, 0, 0, 0};
  auto holds_cell = [](std::span<const Cell> slots) {
    return std::ranges::any_of(slots, [](const Cell& cell) { return !cell.is_empty(); });
  };
  auto side = [&](const Grid& grid, std::uint32_t& rows, std::uint32_t& cols) {
    if (!grid.is_dense()) {
      grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
        if (cell.is_empty()) return;
        rows = std::max(rows, row + 1);
        cols = std::max(cols, col + 1);
      });
      return;
    }
    rows = grid.nrows();
    while (rows > 0 && !holds_cell(grid.row_slots(rows - 1))) --rows;
    // Each column searched stops at its first cell.
    auto column_holds_cell = [&](std::uint32_t col) {
      for (std::uint32_t row = 0; row < rows; ++row) {
        if (!grid.row_slots(row)[col].is_empty()) return true;
      }
      return false;
    };
    cols = rows == 0 ? 0 : grid.ncols();
    while (cols > 0 && !column_holds_cell(cols - 1)) --cols;
  };
  side(old_grid, held.old_rows, held.old_cols);
  side(new_grid, held.new_rows, held.new_cols);
  return held;
}

using Route = std::expected<std::string_view, DiffError>;

Route emitted(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid, const SheetPlan& plan) {
  if (auto r = emit_plan(ctx, {old_grid, new_grid}, plan); !r) return std::unexpected(r.error());
  return plan.rule;
}

Route positional(EmitContext& ctx, std::string_view rule, const Grid& old_grid, const Grid& new_grid) {
  return emitted(ctx, old_grid, new_grid, in_place_plan(rule, CellPass::InPlace, old_grid, new_grid));
}

// The pair's whole diff; gives the name of the rule that chose its plan.
Route route_sheet(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid) {
  const DiffConfig& config = ctx.config;
  if (old_grid.nrows() == 0 && new_grid.nrows() == 0) return "empty";
  if (ctx.controller.check_timeout(ctx.warnings)) return "time-limit";
  if (old_grid.cell_count() == 0 || new_grid.cell_count() == 0) {
    return emitted(ctx, old_grid, new_grid, against_empty_plan(old_grid, new_grid));
  }

  const std::uint32_t rows = std::max(old_grid.nrows(), new_grid.nrows());
  const std::uint32_t cols = std::max(old_grid.ncols(), new_grid.ncols());
  if (rows > config.max_align_rows || cols > config.max_align_cols) {
    ctx.held = held_extent(old_grid, new_grid);
    switch (config.on_limit_exceeded) {
      case LimitBehavior::ReturnError:
        return std::unexpected(
            DiffError::limits_exceeded(ctx.sheet, rows, cols, config.max_align_rows, config.max_align_cols));
      case LimitBehavior::ReturnPartialResult:
        ctx.warnings.push_back(
            fmt::format("Sheet '{}': alignment limits exceeded (rows={}, cols={}; limits: rows={}, cols={})",
                        ctx.pool.resolve(ctx.sheet), rows, cols, config.max_align_rows, config.max_align_cols));
        return positional(ctx, "over-limits-positional", old_grid, new_grid);
      case LimitBehavior::FallbackToPositional: return positional(ctx, "over-limits-positional", old_grid, new_grid);
    }
  }

  const bool same_shape = old_grid.nrows() == new_grid.nrows() && old_grid.ncols() == new_grid.ncols();
  if (same_shape && grids_identical(old_grid, new_grid)) return "identical";
  ctx.held = held_extent(old_grid, new_grid);
  if (ctx.controller.check_timeout(ctx.warnings)) return "time-limit";

  const std::string context = fmt::format("sheet '{}'", ctx.pool.resolve(ctx.sheet));
  if (ctx.controller.check_memory_budget(estimate_full_diff_bytes(old_grid, new_grid), context, ctx.warnings)) {
    return positional(ctx, "memory-budget-positional", old_grid, new_grid);
  }

  SameShapeChange change = classify_same_shape_change(old_grid, new_grid, config);
  if (change.code == SameShapeCode::FewRowsChanged) {
    SheetPlan plan = in_place_plan("few-rows-changed", CellPass::InPlaceListed, old_grid, new_grid);
    plan.listed_rows = widen_rows_by_context(change.changed_rows, config.context_rows, old_grid.nrows());
    return emitted(ctx, old_grid, new_grid, plan);
  }
  if (change.code == SameShapeCode::Unrelated) {
    // Columns that changed places leave no row as it was; on a sheet too
    // tall for the move stage their signatures still tell the moves.
    if (tall_column_moves_apply(old_grid, new_grid, config)) {
      GridView old_view, new_view;
      tbb::parallel_invoke([&] { old_view = build_grid_view(old_grid, config, change.old_lines.rows); },
                           [&] { new_view = build_grid_view(new_grid, config, change.new_lines.rows); });
      if (ctx.controller.check_timeout(ctx.warnings)) return "time-limit";
      if (std::optional<SheetPlan> plan = tall_column_moves_plan(ctx, old_view, new_view)) {
        if (auto r = emit_plan(ctx, {old_grid, new_grid, &old_view, &new_view}, *plan); !r) {
          return std::unexpected(r.error());
        }
        return plan->rule;
      }
      if (ctx.controller.aborted()) return "time-limit";
    }
    return positional(ctx, "unrelated-positional", old_grid, new_grid);
  }

  // On small sheets the move stage weighs its moves against the alignment's
  // report and emits the better one.
  const bool moves_first = move_stage_applies(old_grid, new_grid, config);
  GridView old_view, new_view;
  // Moved, not copied: what the classification kept goes into the views, or
  // goes before the alignment allocates, not at the end of the sheet.
  tbb::parallel_invoke(
      [&] { old_view = build_grid_view(old_grid, config, std::move(change.old_lines)); },
      [&] { new_view = build_grid_view(new_grid, config, std::move(change.new_lines)); });

  ctx.controller.report_progress("move_detection", 0.0f);
  if (ctx.controller.check_timeout(ctx.warnings)) return "time-limit";
  if (moves_first) return diff_sheet_with_moves(old_grid, new_grid, old_view, new_view, ctx);
  ctx.controller.report_progress("move_detection", 1.0f);

  ctx.controller.report_progress("alignment", 0.0f);
  if (ctx.controller.check_timeout(ctx.warnings)) return "time-limit";
  Route route = diff_sheet_aligned(ctx, old_view, new_view, old_grid, new_grid);
  if (route) ctx.controller.report_progress("alignment", 1.0f);
  return route;
}

}  // namespace

std::expected<void, DiffError> diff_sheet_grids(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid) {
  Route route = route_sheet(ctx, old_grid, new_grid);
  if (!route) return std::unexpected(std::move(route.error()));
  trace_route(ctx, *route, old_grid, new_grid);
  return {};
}

std::expected<std::string_view, DiffError> diff_sheet_grids_untraced(EmitContext& ctx, const Grid& old_grid,
                                                                     const Grid& new_grid) {
  return route_sheet(ctx, old_grid, new_grid);
}

}  // namespace gridlark
