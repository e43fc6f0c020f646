#include "core/src/engine/positional_diff.h"

#include <algorithm>
#include <vector>

#include "core/src/diff/config_modes.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/cell_edits.h"
#include "core/src/engine/replaced_run.h"

namespace gridlark {
namespace {

constexpr std::string_view kPhase = "cell_diff";
// How often the positional strategies that read from the grids report
// progress: reading the grids is the slow part, but a report per row would
// cost more than the rows on narrow sheets.
constexpr std::uint32_t kProgressRows = 256;
constexpr std::size_t kProgressEntries = 64;

// The result of one row pair: the run absorbs a replaced pair, anything
// else flushes it and emits its cells.
std::expected<void, DiffError> take_row(EmitContext& ctx, ReplacedRun& run, std::uint32_t old_row,
                                        std::uint32_t new_row, const RowDiff& diff) {
  if (diff.replaced) return run.add(ctx, old_row, new_row);
  if (auto flushed = run.flush(ctx); !flushed) return flushed;
  return emit_cell_edits(ctx, old_row, new_row, diff.cells);
}

float fraction(std::uint64_t done, std::uint64_t total) {
  return total == 0 ? 1.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

// A sparse grid whose area is this many times its cell count is walked by
// its cells, not by its positions: one far cell (XFD1048576) makes an area
// of 17 billion positions around a handful of cells.
constexpr std::uint64_t kSparseWalkAreaPerCell = 64;

struct RowCell {
  std::uint32_t row;
  ViewCell cell;
};

// The cells inside nrows x ncols, by row and then column.
std::vector<RowCell> cells_by_row(const Grid& grid, std::uint32_t nrows, std::uint32_t ncols) {
  std::vector<RowCell> cells;
  cells.reserve(grid.cell_count());
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (row < nrows && col < ncols) cells.push_back({row, {col, &cell}});
  });
  std::sort(cells.begin(), cells.end(), [](const RowCell& a, const RowCell& b) {
    return a.row != b.row ? a.row < b.row : a.cell.col < b.cell.col;
  });
  return cells;
}

bool walk_by_cells(const DiffConfig& config, const Grid& old_grid, const Grid& new_grid, std::uint32_t nrows,
                   std::uint32_t ncols) {
  // Reporting every position is what that setting asks for.
  if (reports_every_position(config)) return false;
  if (old_grid.is_dense() && new_grid.is_dense()) return false;
  const std::uint64_t area = static_cast<std::uint64_t>(nrows) * ncols;
  const std::uint64_t cells = old_grid.cell_count() + new_grid.cell_count();
  return area / kSparseWalkAreaPerCell > cells;
}

// The common rows as diff_positional compares them, visiting only rows and
// columns that hold a cell on either side: a position empty on both sides
// never differs, and a row empty on both sides only ends a replaced run.
std::expected<void, DiffError> diff_positional_by_cells(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid,
                                                        std::uint32_t nrows, std::uint32_t ncols, ReplacedRun& run,
                                                        const CellEquality& equality) {
  const std::vector<RowCell> old_cells = cells_by_row(old_grid, nrows, ncols);
  const std::vector<RowCell> new_cells = cells_by_row(new_grid, nrows, ncols);
  std::vector<ViewCell> old_row_cells, new_row_cells;
  std::size_t old_pos = 0, new_pos = 0;
  std::uint64_t next_row = 0;  // the row after the last one compared
  std::uint64_t visited = 0;
  while (old_pos < old_cells.size() || new_pos < new_cells.size()) {
    const std::uint32_t row = std::min(old_pos < old_cells.size() ? old_cells[old_pos].row : nrows,
                                       new_pos < new_cells.size() ? new_cells[new_pos].row : nrows);
    if (ctx.controller.check_timeout(ctx.warnings)) return run.flush(ctx);
    if (visited++ % kProgressRows == 0) ctx.controller.report_progress(kPhase, fraction(row, nrows));
    if (row > next_row) {
      if (auto r = run.flush(ctx); !r) return r;
    }
    old_row_cells.clear();
    new_row_cells.clear();
    for (; old_pos < old_cells.size() && old_cells[old_pos].row == row; ++old_pos) {
      old_row_cells.push_back(old_cells[old_pos].cell);
    }
    for (; new_pos < new_cells.size() && new_cells[new_pos].row == row; ++new_pos) {
      new_row_cells.push_back(new_cells[new_pos].cell);
    }
    const RowDiff diff = diff_sparse_rows(ctx.config, ncols, {old_grid, row, RowCellsRef(old_row_cells)},
                                          {new_grid, row, RowCellsRef(new_row_cells)}, equality);
    if (auto r = take_row(ctx, run, row, row, diff); !r) return r;
    next_row = std::uint64_t{row} + 1;
  }
  return {};
}

}  // namespace

std::expected<void, DiffError> compare_rows_in_place(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid) {
  const std::uint32_t nrows = std::min(old_grid.nrows(), new_grid.nrows());
  const std::uint32_t ncols = std::min(old_grid.ncols(), new_grid.ncols());
  ReplacedRun run(ncols);
  const CellEquality equality = aligned_equality(ctx, {}, {});
  ctx.controller.report_progress(kPhase, 0);
  if (walk_by_cells(ctx.config, old_grid, new_grid, nrows, ncols)) {
    if (auto r = diff_positional_by_cells(ctx, old_grid, new_grid, nrows, ncols, run, equality); !r) return r;
    if (ctx.controller.aborted()) return run.flush(ctx);
  } else {
    for (std::uint32_t row = 0; row < nrows; ++row) {
      if (ctx.controller.check_timeout(ctx.warnings)) return run.flush(ctx);
      if (row % kProgressRows == 0) ctx.controller.report_progress(kPhase, fraction(row, nrows));
      const RowDiff diff = diff_dense_rows(ctx.config, old_grid, new_grid, row, row, ncols, equality);
      if (auto r = take_row(ctx, run, row, row, diff); !r) return r;
    }
  }
  if (auto r = run.flush(ctx); !r) return r;
  ctx.controller.report_progress(kPhase, 1);
  ctx.controller.check_timeout(ctx.warnings);
  return {};
}

std::expected<void, DiffError> compare_listed_rows_in_place(EmitContext& ctx, const Grid& old_grid,
                                                            const Grid& new_grid, std::span<const std::uint32_t> listed) {
  const std::uint32_t nrows = std::min(old_grid.nrows(), new_grid.nrows());
  const std::uint32_t ncols = std::min(old_grid.ncols(), new_grid.ncols());
  ReplacedRun run(ncols);
  const CellEquality equality = aligned_equality(ctx, {}, {});
  ctx.controller.report_progress(kPhase, 0);
  for (std::size_t entry = 0; entry < listed.size(); ++entry) {
    if (ctx.controller.check_timeout(ctx.warnings)) break;
    if (entry % kProgressEntries == 0) ctx.controller.report_progress(kPhase, fraction(entry, listed.size()));
    const std::uint32_t row = listed[entry];
    if (row >= nrows) {
      if (auto r = run.flush(ctx); !r) return r;
      continue;
    }
    const RowDiff diff = diff_dense_rows(ctx.config, old_grid, new_grid, row, row, ncols, equality);
    if (auto r = take_row(ctx, run, row, row, diff); !r) return r;
  }
  return run.flush(ctx);
}

std::expected<void, DiffError> compare_view_rows_in_place(EmitContext& ctx, const GridView& old_view,
                                                          const GridView& new_view) {
  const std::uint32_t nrows = std::min(old_view.grid->nrows(), new_view.grid->nrows());
  const std::uint32_t ncols = std::min(old_view.grid->ncols(), new_view.grid->ncols());
  ReplacedRun run(ncols);
  const CellEquality equality = aligned_equality(ctx, {}, {});
  ctx.controller.report_progress(kPhase, 0);
  for (std::uint32_t row = 0; row < nrows; ++row) {
    if (ctx.controller.check_timeout(ctx.warnings)) break;
    ctx.controller.report_progress(kPhase, fraction(row, nrows));
    const bool in_views = row < old_view.row_meta.size() && row < new_view.row_meta.size();
    if (!in_views ||
        (skips_equal_rows(ctx.config) && row_cells_unchanged(old_view, new_view, row, row, equality))) {
      if (auto r = run.flush(ctx); !r) return r;
      continue;
    }
    const RowDiff diff = diff_sparse_rows(ctx.config, ncols, {*old_view.grid, row, old_view.row_cells[row]},
                                          {*new_view.grid, row, new_view.row_cells[row]}, equality);
    if (auto r = take_row(ctx, run, row, row, diff); !r) return r;
  }
  return run.flush(ctx);
}

}  // namespace gridlark
