#include "core/src/engine/keyed_sheet_diff.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/src/align/alignment/axis_maps.h"
#include "core/src/align/keyed/duplicate_key_match.h"
#include "core/src/align/keyed/key_value.h"
#include "core/src/align/keyed/keyed_alignment.h"
#include "core/src/align/keyed/keyed_grid_cut.h"
#include "core/src/align/keyed/keyed_region.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/formula_diff.h"
#include "core/src/engine/grid_diff.h"
#include "core/src/engine/plan_emit.h"
#include "core/src/engine/route_trace.h"
#include "core/src/model/workbook/cells_equal.h"

namespace gridlark {
namespace {

constexpr std::string_view kNoKeys = "database-mode: no key columns provided; falling back to spreadsheet mode";
constexpr std::string_view kInvalidKeys = "database-mode: invalid key columns; falling back to spreadsheet mode";
constexpr std::string_view kNoKeyValues = "database-mode: no non-empty keys found; falling back to spreadsheet mode";

using Result = std::expected<void, DiffError>;

Result fall_back(EmitContext& ctx, std::string_view warning, const Grid& old_grid, const Grid& new_grid) {
  ctx.warnings.emplace_back(warning);
  return diff_sheet_grids(ctx, old_grid, new_grid);
}

// The table of both sides: its rows are the region's key-complete rows, read
// in place in the sheet grids (copying a million-row table out would cost
// more than comparing it).
struct KeyedTables {
  const KeyedRegion& region;
  const Grid& old_grid;
  const Grid& new_grid;
  std::vector<std::uint32_t> compare_cols;  // the region's columns that are not keys
  // Formulas re-addressed through the rows the keys paired.
  CellEquality equality;
};

// The cell stored at a place, an empty one counting as none.
PlacedCell stored_cell(const Grid& grid, std::uint32_t row, std::uint32_t col) {
  PlacedCell placed = grid.placed_cell(row, col);
  if (placed.cell != nullptr && placed.cell->is_empty()) placed.cell = nullptr;
  return placed;
}

bool rows_differ(const KeyedTables& t, std::uint32_t old_row, std::uint32_t new_row) {
  return std::ranges::any_of(t.compare_cols, [&](std::uint32_t col) {
    return t.equality.differ(stored_cell(t.old_grid, old_row, col).cell, stored_cell(t.new_grid, new_row, col).cell);
  });
}

// Pairs per task when looking for the matched pairs that differ.
constexpr std::size_t kPairGrain = 16384;

// Which matched pairs have a compared cell that differs. Most pairs of a
// large table are equal and comparing them is the bulk of the work, so it
// is spread over threads; the pairs that differ are then compared again, in
// order, to emit their edits.
std::vector<std::uint8_t> differing_pairs(const KeyedTables& t,
                                          const std::vector<std::pair<std::uint32_t, std::uint32_t>>& matched) {
  std::vector<std::uint8_t> differs(matched.size(), 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, matched.size(), kPairGrain),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k < range.end(); ++k) {
                        const auto [l, r] = matched[k];
                        differs[k] = rows_differ(t, t.region.old_rows[l], t.region.new_rows[r]) ? 1 : 0;
                      }
                    });
  return differs;
}

Result compare_pair(EmitContext& ctx, const KeyedTables& t, std::uint32_t old_row, std::uint32_t new_row) {
  const auto row_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(new_row) - old_row);
  for (const std::uint32_t col : t.compare_cols) {
    const PlacedCell old_placed = stored_cell(t.old_grid, old_row, col);
    const PlacedCell new_placed = stored_cell(t.new_grid, new_row, col);
    if (!t.equality.edited(old_placed.cell, new_placed.cell)) continue;
    const Cell* old_cell = old_placed.cell;
    const Cell* new_cell = new_placed.cell;
    const CellAddress addr{new_row, col};
    CellEdited edit{.sheet = ctx.sheet,
                    .addr = addr,
                    .from = {addr, old_cell ? old_cell->value() : std::nullopt,
                             old_cell ? old_cell->formula() : std::nullopt},
                    .to = {addr, new_cell ? new_cell->value() : std::nullopt,
                           new_cell ? new_cell->formula() : std::nullopt},
                    .formula_diff = classify_formula_diff(ctx.pool, *ctx.formula_cache, old_cell, new_cell,
                                                          row_shift, 0, ctx.config)};
    if (Result emitted = emit_op(ctx, std::move(edit)); !emitted) return emitted;
  }
  return {};
}

std::vector<std::uint32_t> sheet_rows(std::span<const std::uint32_t> table_rows,
                                      const std::vector<std::uint32_t>& rows) {
  std::vector<std::uint32_t> out;
  out.reserve(table_rows.size());
  for (const std::uint32_t i : table_rows) out.push_back(rows[i]);
  return out;
}

bool stopped(EmitContext& ctx) { return ctx.controller.check_timeout(ctx.warnings) || ctx.controller.aborted(); }

// A cluster whose old and new rows hold the same rows, whatever their order,
// is no difference. Equal rows pair with each other whenever the two sides
// hold the same multiset of rows (the pairing takes every equal pair first),
// so a complete pairing without a differing pair says exactly that.
bool cluster_unchanged(const KeyedTables& t, const ClusterMatch& match) {
  return match.left_only.empty() && match.right_only.empty() &&
         std::ranges::none_of(match.pairs, [&](const auto& pair) { return rows_differ(t, pair.first, pair.second); });
}

// The duplicate-key clusters' row pairings, in cluster order.
std::vector<ClusterMatch> match_clusters(const KeyedTables& t, const KeyedAlignment& alignment) {
  std::vector<ClusterMatch> matches;
  matches.reserve(alignment.clusters.size());
  for (const KeyCluster& cluster : alignment.clusters) {
    matches.push_back(match_duplicate_key_clusters(t.old_grid, t.new_grid, sheet_rows(cluster.left_rows, t.region.old_rows),
                                                   sheet_rows(cluster.right_rows, t.region.new_rows), t.compare_cols));
  }
  return matches;
}

// Where the keys took each old row: the sheet rows of every matched pair
// and cluster pair. Rows outside the table are compared in place.
AxisMap keyed_row_map(const KeyedTables& t, const KeyedAlignment& alignment, std::span<const ClusterMatch> clusters) {
  std::vector<IndexPair> pairs;
  std::vector<bool> in_table(t.old_grid.nrows(), false);
  for (const std::uint32_t row : t.region.old_rows) in_table[row] = true;
  for (const auto& [l, r] : alignment.matched) pairs.emplace_back(t.region.old_rows[l], t.region.new_rows[r]);
  for (const ClusterMatch& match : clusters) pairs.insert(pairs.end(), match.pairs.begin(), match.pairs.end());
  for (std::uint32_t row = 0; row < t.old_grid.nrows() && row < t.new_grid.nrows(); ++row) {
    if (!in_table[row]) pairs.emplace_back(row, row);
  }
  return AxisMap::from_pairs(t.old_grid.nrows(), pairs);
}

Result emit_alignment(EmitContext& ctx, const KeyedTables& t, const KeyedAlignment& alignment,
                      std::span<const ClusterMatch> cluster_matches) {
  if (Result r = emit_lines(ctx, LineChange::RowRemoved, sheet_rows(alignment.left_only, t.region.old_rows)); !r) {
    return r;
  }
  if (stopped(ctx)) return {};
  if (Result r = emit_lines(ctx, LineChange::RowAdded, sheet_rows(alignment.right_only, t.region.new_rows)); !r) {
    return r;
  }
  const std::vector<std::uint8_t> differs = differing_pairs(t, alignment.matched);
  for (std::size_t k = 0; k < alignment.matched.size(); ++k) {
    if (stopped(ctx)) return {};
    if (differs[k] == 0) continue;
    const auto [l, r] = alignment.matched[k];
    if (Result e = compare_pair(ctx, t, t.region.old_rows[l], t.region.new_rows[r]); !e) return e;
  }
  for (std::size_t c = 0; c < alignment.clusters.size(); ++c) {
    if (stopped(ctx)) return {};
    const KeyCluster& cluster = alignment.clusters[c];
    const std::vector<std::uint32_t> old_rows = sheet_rows(cluster.left_rows, t.region.old_rows);
    const std::vector<std::uint32_t> new_rows = sheet_rows(cluster.right_rows, t.region.new_rows);
    const ClusterMatch& match = cluster_matches[c];
    if (cluster_unchanged(t, match)) continue;
    DuplicateKeyCluster op{
        .sheet = ctx.sheet, .key = key_values_to_cell_values(cluster.key), .left_rows = old_rows, .right_rows = new_rows};
    if (Result e = emit_op(ctx, std::move(op)); !e) return e;
    for (const auto& [old_row, new_row] : match.pairs) {
      if (Result e = compare_pair(ctx, t, old_row, new_row); !e) return e;
    }
    if (Result e = emit_lines(ctx, LineChange::RowRemoved, match.left_only); !e) return e;
    if (Result e = emit_lines(ctx, LineChange::RowAdded, match.right_only); !e) return e;
  }
  return {};
}

// Positions inside the table that the keyed comparison leaves alone on one
// side: a row of that side without a complete key, or a column that is not
// part of the table.
class Uncompared {
 public:
  Uncompared(const KeyedRegion& region, const Grid& grid, const std::vector<std::uint32_t>& rows)
      : region_(region), rows_(mark(rows, grid.nrows())), cols_(mark(region.cols, grid.ncols())) {}

  bool contains(std::uint32_t row, std::uint32_t col) const {
    if (row < region_.row_start || row > region_.row_end || col < region_.col_start || col > region_.col_end) {
      return false;
    }
    return !in(cols_, col) || !in(rows_, row);
  }

 private:
  static std::vector<bool> mark(const std::vector<std::uint32_t>& indices, std::uint32_t size) {
    std::vector<bool> marks(size, false);
    for (const std::uint32_t i : indices) {
      if (i < size) marks[i] = true;
    }
    return marks;
  }
  static bool in(const std::vector<bool>& marks, std::uint32_t i) { return i < marks.size() && marks[i]; }

  const KeyedRegion& region_;
  std::vector<bool> rows_;
  std::vector<bool> cols_;
};

// How many uncompared cells differ from the cell at their position on the
// other side: one pass over the stored cells of each grid, with one lookup
// on the other side per uncompared cell.
std::uint64_t uncompared_differences(const KeyedRegion& region, const Grid& old_grid, const Grid& new_grid) {
  const Uncompared old_side(region, old_grid, region.old_rows);
  const Uncompared new_side(region, new_grid, region.new_rows);
  std::uint64_t count = 0;
  old_grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell&) {
    if (old_side.contains(row, col) && cells_differ(old_grid.placed_cell(row, col), new_grid.placed_cell(row, col))) {
      ++count;
    }
  });
  new_grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell&) {
    if (!new_side.contains(row, col)) return;
    const PlacedCell old_cell = old_grid.placed_cell(row, col);
    // An old cell left alone at the same place was counted in the first pass.
    if (old_cell.cell != nullptr && old_side.contains(row, col)) return;
    if (cells_differ(old_cell, new_grid.placed_cell(row, col))) ++count;
  });
  return count;
}

// The keyed comparison of the table, then the cells around it by position.
Result diff_by_keys(EmitContext& ctx, const KeyedRegion& region, std::span<const std::uint32_t> key_columns,
                    const Grid& old_grid, const Grid& new_grid) {
  KeyedTables tables{.region = region, .old_grid = old_grid, .new_grid = new_grid, .compare_cols = {}, .equality = {}};
  const std::set<std::uint32_t> key_set(key_columns.begin(), key_columns.end());
  for (const std::uint32_t col : region.cols) {
    if (!key_set.contains(col)) tables.compare_cols.push_back(col);
  }
  const KeyedAlignment alignment = align_by_keys(old_grid, region.old_rows, new_grid, region.new_rows, key_columns);
  const std::vector<ClusterMatch> cluster_matches = match_clusters(tables, alignment);
  tables.equality = aligned_equality(ctx, keyed_row_map(tables, alignment, cluster_matches),
                                     in_place_axis(old_grid.ncols(), new_grid.ncols()));
  if (Result emitted = emit_alignment(ctx, tables, alignment, cluster_matches); !emitted) return emitted;
  if (ctx.controller.aborted()) return {};

  const std::uint64_t unseen = uncompared_differences(region, old_grid, new_grid);
  if (unseen > 0) {
    ctx.warnings.push_back(fmt::format(
        "database-mode: {} cells outside the compared columns or in rows without a complete key differ and were "
        "not compared",
        unseen));
  }

  const CellRect rect{region.row_start, region.row_end, region.col_start, region.col_end};
  if (!has_cells_outside_rect(old_grid, rect) && !has_cells_outside_rect(new_grid, rect)) return {};
  // Both leftovers take the larger shape, so a row the table gained or lost
  // is not reported again as a row past the other side's end.
  const std::uint32_t nrows = std::max(old_grid.nrows(), new_grid.nrows());
  const std::uint32_t ncols = std::max(old_grid.ncols(), new_grid.ncols());
  const Grid old_rest = grid_without_rect(old_grid, rect, nrows, ncols);
  const Grid new_rest = grid_without_rect(new_grid, rect, nrows, ncols);
  if (ctx.controller.check_timeout(ctx.warnings)) return {};
  return emit_plan(ctx, {old_rest, new_rest}, in_place_plan("keyed-around-table", CellPass::InPlace, old_rest, new_rest));
}

// The keyed routes' own names in the trace; a fall-back is traced by the
// sheet grid diff it runs.
constexpr std::string_view kKeyedRule = "keyed";
constexpr std::string_view kOverLimitsRule = "keyed-over-limits";

Result traced(EmitContext& ctx, Result result, std::string_view rule, const Grid& old_grid, const Grid& new_grid) {
  if (result) trace_route(ctx, rule, old_grid, new_grid);
  return result;
}

}  // namespace

Result diff_keyed_sheet(EmitContext& ctx, const Sheet& old_sheet, const Sheet& new_sheet,
                        std::span<const std::uint32_t> key_columns) {
  const Grid& old_grid = old_sheet.grid;
  const Grid& new_grid = new_sheet.grid;
  if (key_columns.empty()) return fall_back(ctx, kNoKeys, old_grid, new_grid);
  const std::uint32_t narrower = std::min(old_grid.ncols(), new_grid.ncols());
  if (std::ranges::any_of(key_columns, [&](std::uint32_t k) { return k >= narrower; })) {
    return fall_back(ctx, kInvalidKeys, old_grid, new_grid);
  }
  const std::optional<KeyedRegion> region = key_complete_rows(old_grid, new_grid, key_columns);
  if (!region) return fall_back(ctx, kNoKeyValues, old_grid, new_grid);

  const std::uint32_t rows = static_cast<std::uint32_t>(std::max(region->old_rows.size(), region->new_rows.size()));
  const auto cols = static_cast<std::uint32_t>(region->cols.size());
  if (rows > ctx.config.max_align_rows || cols > ctx.config.max_align_cols) {
    switch (ctx.config.on_limit_exceeded) {
      case LimitBehavior::ReturnError:
        return std::unexpected(DiffError::limits_exceeded(ctx.sheet, rows, cols, ctx.config.max_align_rows,
                                                          ctx.config.max_align_cols));
      case LimitBehavior::ReturnPartialResult:
        ctx.warnings.push_back(fmt::format("Sheet '{}': alignment limits exceeded (rows={}, cols={}; limits: rows={}, cols={})",
                                           ctx.pool.resolve(ctx.sheet), rows, cols, ctx.config.max_align_rows,
                                           ctx.config.max_align_cols));
        break;
      case LimitBehavior::FallbackToPositional:
        break;
    }
    return traced(ctx,
                  emit_plan(ctx, {old_grid, new_grid}, in_place_plan(kOverLimitsRule, CellPass::InPlace, old_grid, new_grid)),
                  kOverLimitsRule, old_grid, new_grid);
  }

  if (!map_key_columns(key_columns, region->cols)) return fall_back(ctx, kInvalidKeys, old_grid, new_grid);
  return traced(ctx, diff_by_keys(ctx, *region, key_columns, old_grid, new_grid), kKeyedRule, old_grid, new_grid);
}

}  // namespace gridlark
