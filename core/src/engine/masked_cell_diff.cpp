/*
 * Compares the cells that two grids still have active under their masks and emits the differences
 * through the context. `diff_masked_after_moves` chooses between two routes: `diff_overlap`
 * compares equal positions, while `emit_paired_cell_edits` follows pairings of the active rows and
 * columns. Both routes build one `CellEquality` before their row loop and emit cell edits ahead of
 * added and removed lines. The context also carries the time limit: when it runs out, the routines
 * return success and what was emitted until then stands.
 */
#include "core/src/engine/masked_cell_diff.h"

#include <algorithm>
#include <unordered_set>

#include "core/src/align/alignment/axis_maps.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/cell_compare.h"
#include "core/src/engine/cell_edits.h"
#include "core/src/engine/plan_emit.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kProgressRows = 64;
// The in-place comparison reports at a wider interval: an overlap of 600 rows reports inside the
// loop at rows 0, 256 and 512.
constexpr std::uint32_t kOverlapProgressRows = 256;

// Signed distance from an old index to a new one. Both are widened to 64 bits first because an
// unsigned subtraction would wrap: from 5 to 3 must give -2.
std::int32_t shift(std::uint32_t from, std::uint32_t to) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from));
}

std::expected<void, DiffError> emit_unpaired(EmitContext& ctx, LineChange change, std::span<const std::uint32_t> active,
                                             std::span<const std::uint32_t> paired) {
  // The set makes each lookup constant time on average, and the loop over `active` keeps the order
  // of that list: active 0, 1, 2, 3 with 0, 1, 3 paired leaves 2. With nothing paired, every
  // active line is emitted.
  const std::unordered_set<std::uint32_t> in_pair(paired.begin(), paired.end());
  std::vector<std::uint32_t> unpaired;
  for (std::uint32_t idx : active) {
    if (!in_pair.contains(idx)) unpaired.push_back(idx);
  }
  return emit_lines(ctx, change, unpaired);
}

// Way C: the overlapping area position by position, then the lines beyond.
std::expected<void, DiffError> diff_overlap(const Grid& old_grid, const Grid& new_grid, const RegionMask& old_mask,
                                            const RegionMask& new_mask, EmitContext& ctx, const MovedLines& moved) {
  const std::uint32_t r = std::min(old_grid.nrows(), new_grid.nrows());
  const std::uint32_t c = std::min(old_grid.ncols(), new_grid.ncols());
  // Each line maps to its own index here, so formulas are compared as if no line outside the band
  // had shifted.
  const CellEquality equality = aligned_equality(ctx, in_place_axis(old_grid.nrows(), new_grid.nrows()),
                                                 in_place_axis(old_grid.ncols(), new_grid.ncols()), moved.band);
  ctx.controller.report_progress("cell_diff", 0.0f);
  for (std::uint32_t row = 0; row < r; ++row) {
    if (ctx.controller.check_timeout(ctx.warnings)) return {};
    if (row % kOverlapProgressRows == 0) {
      ctx.controller.report_progress("cell_diff", static_cast<float>(row) / static_cast<float>(r));
    }
    for (std::uint32_t col = 0; col < c; ++col) {
      // A cell masked on either side is skipped, even if the other side still has it active.
      if (!old_mask.is_cell_active(row, col) || !new_mask.is_cell_active(row, col)) continue;
      const Cell* o = old_grid.get_cell(row, col);
      const Cell* n = new_grid.get_cell(row, col);
      if (!equality.edited(o, n)) continue;
      // Old and new share one address on this route, hence the zero shifts.
      if (auto e = emit_cell_edit(ctx, CellAddress{row, col}, o, n, 0, 0); !e) return e;
    }
  }
  if (r != 0) ctx.controller.report_progress("cell_diff", 1.0f);
  // Catches a limit that ran out after the check of the last row, before any trailing line is
  // collected.
  if (ctx.controller.check_timeout(ctx.warnings)) return {};
  // The lines beyond the overlap; an expired limit ends the routine.
  auto trailing = [&](LineChange change, std::uint32_t from, std::uint32_t to,
                      const std::unordered_set<std::uint32_t>& excluded) -> std::expected<void, DiffError> {
    // Asked again for each kind of line, so a stop during one kind also holds back the kinds after
    // it.
    if (ctx.controller.aborted()) return {};
    std::vector<std::uint32_t> lines;
    // An upper bound at or below `from` yields no lines, so callers need not know which grid is
    // larger. With 10 old and 12 new rows, the added range gives 10 and 11, while the removed
    // range, 12 to 10, is empty.
    for (std::uint32_t idx = from; idx < to; ++idx) {
      if (!excluded.contains(idx)) lines.push_back(idx);
    }
    return emit_lines(ctx, change, lines);
  };
  if (auto step = trailing(LineChange::RowAdded, old_grid.nrows(), new_grid.nrows(), new_mask.excluded_rows); !step) {
    return step;
  }
  if (auto step = trailing(LineChange::RowRemoved, new_grid.nrows(), old_grid.nrows(), old_mask.excluded_rows);
      !step) {
    return step;
  }
  if (auto step = trailing(LineChange::ColumnAdded, old_grid.ncols(), new_grid.ncols(), new_mask.excluded_cols);
      !step) {
    return step;
  }
  return trailing(LineChange::ColumnRemoved, new_grid.ncols(), old_grid.ncols(), old_mask.excluded_cols);
}

}  // namespace

namespace detail {

std::expected<void, DiffError> emit_paired_cell_edits(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid,
                                                      const RegionMask& old_mask, const RegionMask& new_mask,
                                                      const IndexPairing& rows, const IndexPairing& cols,
                                                      bool report, bool* expired, const MovedLines& moved) {
  const std::size_t m = rows.old_indices.size();
  // Lines outside the pairings and the moves (one-sided, or inside a moved
  // rectangle) count as removed: a formula pointing into them is compared
  // by its text.
  auto axis = [](const IndexPairing& pairing, const std::vector<IndexPair>& moved_lines, std::uint32_t old_count) {
    std::vector<IndexPair> pairs;
    // The two index lists of a pairing run in parallel and must have equal length; only the old
    // one is measured.
    for (std::size_t k = 0; k < pairing.old_indices.size(); ++k) {
      pairs.emplace_back(pairing.old_indices[k], pairing.new_indices[k]);
    }
    return AxisMap::from_pairs(old_count, pairs, moved_lines);
  };
  const CellEquality equality = aligned_equality(ctx, axis(rows, moved.rows, old_grid.nrows()),
                                                 axis(cols, moved.cols, old_grid.ncols()), moved.band);
  for (std::size_t i = 0; i < m; ++i) {
    if (ctx.controller.check_timeout(ctx.warnings)) {
      // The return value is success both here and after a full run, so this flag is how the caller
      // learns that the comparison was cut short.
      if (expired != nullptr) *expired = true;
      return {};
    }
    if (report && i % kProgressRows == 0) {
      ctx.controller.report_progress("cell_diff", static_cast<float>(i) / static_cast<float>(m));
    }
    const std::uint32_t old_row = rows.old_indices[i], new_row = rows.new_indices[i];
    for (std::size_t j = 0; j < cols.old_indices.size(); ++j) {
      const std::uint32_t old_col = cols.old_indices[j], new_col = cols.new_indices[j];
      // Each mask is asked in its own grid's coordinates. Paired lines can still hold masked
      // cells, for instance where a rectangle was excluded from rows that otherwise stay active.
      if (!old_mask.is_cell_active(old_row, old_col) || !new_mask.is_cell_active(new_row, new_col)) continue;
      const Cell* o = old_grid.get_cell(old_row, old_col);
      const Cell* n = new_grid.get_cell(new_row, new_col);
      if (!equality.edited(o, n)) continue;
      // The edit is placed at its new address, and the shifts say how far it came: old row 3
      // paired with new row 5 gives a row shift of 2.
      if (auto e = emit_cell_edit(ctx, CellAddress{new_row, new_col}, o, n, shift(old_row, new_row),
                                  shift(old_col, new_col));
          !e) {
        return e;
      }
    }
  }
  return {};
}

}  // namespace detail

std::expected<void, DiffError> diff_masked_after_moves(const Grid& old_grid, const Grid& new_grid,
                                                       const GridView& old_view, const GridView& new_view,
                                                       const RegionMask& old_mask, const RegionMask& new_mask,
                                                       EmitContext& ctx, const MovedLines& moved) {
  const bool same_shape = old_grid.nrows() == new_grid.nrows() && old_grid.ncols() == new_grid.ncols();
  const auto old_rows = old_mask.active_rows(), new_rows = new_mask.active_rows();
  const auto old_cols = old_mask.active_cols(), new_cols = new_mask.active_cols();
  // Pairing would overstate the change here. If a 10 x 4 grid has all its columns masked and the
  // new grid is 12 x 5, no column could be paired and all five new ones would count as added; the
  // overlap route adds only column 4. Two sides that both lack active columns can still have their
  // rows paired.
  if (!same_shape && (old_rows.empty() || new_rows.empty() || old_cols.empty() != new_cols.empty())) {
    return diff_overlap(old_grid, new_grid, old_mask, new_mask, ctx, moved);
  }
  const DiffConfig& config = ctx.config;
  IndexPairing rows, cols;
  // If either side has no active rows the pairing stays empty, and the cell loop then has nothing
  // to visit.
  if (!old_rows.empty() && !new_rows.empty()) {
    rows = pair_index_lists(old_rows, new_rows, old_view.row_meta, new_view.row_meta, config);
  }
  if (!old_cols.empty() && !new_cols.empty()) {
    cols = pair_index_lists(old_cols, new_cols, column_records(old_view), column_records(new_view), config);
  }
  ctx.controller.report_progress("cell_diff", 0.0f);
  bool expired = false;
  if (auto e = detail::emit_paired_cell_edits(ctx, old_grid, new_grid, old_mask, new_mask, rows, cols, true, &expired,
                                              moved);
      !e || expired) {
    // Covers two exits: a sink error, or success after an expired limit, which must not go on to
    // the unpaired lines.
    return e;
  }
  ctx.controller.report_progress("cell_diff", 1.0f);
  if (auto step = emit_unpaired(ctx, LineChange::RowAdded, new_rows, rows.new_indices); !step) return step;
  if (auto step = emit_unpaired(ctx, LineChange::RowRemoved, old_rows, rows.old_indices); !step) return step;
  if (auto step = emit_unpaired(ctx, LineChange::ColumnAdded, new_cols, cols.new_indices); !step) return step;
  return emit_unpaired(ctx, LineChange::ColumnRemoved, old_cols, cols.old_indices);
}

}  // namespace gridlark
