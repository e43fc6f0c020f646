/*
 * Finds where two rows differ, either by merging their stored cells or by walking every column of
 * the grids. Both walks pass positions in ascending column order to one builder, which applies the
 * equality, collects the pairs and, once enough differ, drops them and ends the walk. A separate
 * check goes from the cheap signature to the formulas to tell whether a row pair can skip that
 * comparison.
 */
#include "core/src/engine/cell_compare.h"

#include "core/src/diff/config_modes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace gridlark {
namespace {

// The difference count at which a row pair over `ncols` columns counts as
// replaced, or none when the rule is off.
std::optional<std::uint64_t> replace_threshold(const DiffConfig& config, std::uint32_t ncols) {
  const double ratio = config.dense_row_replace_ratio;
  if (!replaced_row_rule_on(config) || ncols == 0 || !std::isfinite(ratio) || !(ratio > 0) ||
      ncols < config.dense_row_replace_min_cols) {
    return std::nullopt;
  }
  // Rounded up, so the share of differing columns is at least the ratio: 0.5 over 101 columns is
  // 50.5 and gives 51.
  const double t = std::ceil(ratio * static_cast<double>(ncols));
  // The literal becomes 2^64 as a double, one past the largest 64-bit value. Casting a double that
  // large is undefined behaviour, so it saturates instead.
  if (t >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(t);
}

// Collects the positions of one row pair and applies the replaced-row rule.
class RowDiffBuilder {
 public:
  RowDiffBuilder(const DiffConfig& config, std::optional<std::uint64_t> threshold, const CellEquality& equality)
      : keep_all_(reports_every_position(config)), threshold_(threshold), equality_(equality) {}

  // False once the row pair is replaced and the walk must stop.
  bool visit(PlacedCell old_cell, PlacedCell new_cell, std::uint32_t col) {
    // Counted before any test, so the position that triggers the replaced-row rule is included: a
    // stop at the 90th difference in a row's first 90 positions leaves 90.
    if (diff_.compared != std::numeric_limits<std::uint64_t>::max()) ++diff_.compared;
    if (keep_all_) {
      diff_.cells.push_back({old_cell.cell, new_cell.cell, col});
      return true;
    }
    if (!equality_.edited(old_cell.cell, new_cell.cell)) return true;
    // Differences are counted only while a threshold is set. Reaching it discards the pairs
    // gathered so far, because a replaced row reports none.
    if (threshold_ && ++differing_ >= *threshold_) {
      diff_.cells.clear();
      diff_.replaced = true;
      return false;
    }
    diff_.cells.push_back({old_cell.cell, new_cell.cell, col});
    return true;
  }

  RowDiff take() { return std::move(diff_); }

 private:
  bool keep_all_;
  std::optional<std::uint64_t> threshold_;
  // Held by reference, so the equality must outlive the builder; both walks use the builder only
  // within their own call.
  const CellEquality& equality_;
  std::uint64_t differing_ = 0;
  RowDiff diff_;
};

}  // namespace

RowDiff diff_sparse_rows(const DiffConfig& config, std::uint32_t ncols, RowCellsAt old_row, RowCellsAt new_row,
                         const CellEquality& equality) {
  RowDiffBuilder builder(config, replace_threshold(config, ncols), equality);
  // Each side looks up the form in its own grid at its own row, since the two row numbers may
  // differ.
  auto placed = [](const RowCellsAt& side, const ViewCell& vc) {
    return PlacedCell{vc.cell, side.grid.formula_form(side.row, vc.col, *vc.cell)};
  };
  // Stands in for a side that has run out. Its column is the largest possible, so the minimum
  // below comes from the side that still has cells.
  constexpr ViewCell kPastEnd{std::numeric_limits<std::uint32_t>::max(), nullptr};
  auto old_it = old_row.cells.begin();
  auto new_it = new_row.cells.begin();
  const auto old_end = old_row.cells.end();
  const auto new_end = new_row.cells.end();
  while (old_it != old_end || new_it != new_end) {
    const ViewCell old_vc = old_it != old_end ? *old_it : kPastEnd;
    const ViewCell new_vc = new_it != new_end ? *new_it : kPastEnd;
    // Old columns 0, 2, 4 against new 0, 1, 4 visit 0, 1, 2, 4. A side advances only when its
    // column is the one visited; the other passes an empty `PlacedCell`.
    const std::uint32_t col = std::min(old_vc.col, new_vc.col);
    // The cells are sorted, so once the smaller column is out of range nothing later can be in
    // range.
    if (col >= ncols) break;
    PlacedCell old_cell, new_cell;
    if (old_vc.col == col) {
      old_cell = placed(old_row, old_vc);
      ++old_it;
    }
    if (new_vc.col == col) {
      new_cell = placed(new_row, new_vc);
      ++new_it;
    }
    if (!builder.visit(old_cell, new_cell, col)) break;
  }
  return builder.take();
}

RowDiff diff_dense_rows(const DiffConfig& config, const Grid& old_grid, const Grid& new_grid,
                        std::uint32_t old_row, std::uint32_t new_row, std::uint32_t ncols,
                        const CellEquality& equality) {
  if (ncols == 0) return {};
  // A threshold of 0 would replace rows that do not differ at all.
  std::optional<std::uint64_t> threshold = replace_threshold(config, ncols);
  if (threshold) threshold = std::max<std::uint64_t>(*threshold, 1);
  RowDiffBuilder builder(config, threshold, equality);
  // Positions empty on both sides are visited too, so a row that is not replaced ends with
  // `compared` equal to `ncols`, where the merge counts stored cells only.
  for (std::uint32_t col = 0; col < ncols; ++col) {
    if (!builder.visit(old_grid.placed_cell(old_row, col), new_grid.placed_cell(new_row, col), col)) break;
  }
  return builder.take();
}

bool row_cells_unchanged(const GridView& old_view, const GridView& new_view, std::uint32_t old_row,
                         std::uint32_t new_row, const CellEquality& equality) {
  if (old_view.row_meta[old_row].signature != new_view.row_meta[new_row].signature) return false;
  const RowCellsRef old_cells = old_view.row_cells[old_row];
  const RowCellsRef new_cells = new_view.row_cells[new_row];
  if (old_cells.size() != new_cells.size()) return false;
  // The signature holds formulas by their form: their texts are compared here.
  auto formulas_agree = [&](const Cell& old_cell, const Cell& new_cell) {
    // Two cells without a formula agree here, and a formula against none does not. The equality is
    // asked only when both have one and they are not identical.
    const auto old_formula = old_cell.formula(), new_formula = new_cell.formula();
    if (old_formula == new_formula) return true;
    return old_formula && new_formula && equality.formulas_equal(*old_formula, *new_formula);
  };
  if (old_view.grid->is_dense() && new_view.grid->is_dense()) {
    // Slots side by side, without the skipping iterator: as many cells on
    // each side and the same filled slots up to the narrower row leave no
    // cell past it.
    const std::span<const Cell> old_slots = old_view.grid->row_slots(old_row);
    const std::span<const Cell> new_slots = new_view.grid->row_slots(new_row);
    const std::size_t width = std::min(old_slots.size(), new_slots.size());
    // With widths 4 and 6 and three cells on each side, agreement over the first four slots
    // accounts for all three, so the last two slots of the wider row must be empty.
    for (std::size_t col = 0; col < width; ++col) {
      const Cell& old_cell = old_slots[col];
      const Cell& new_cell = new_slots[col];
      if (old_cell.is_empty() != new_cell.is_empty()) return false;
      if (!old_cell.is_empty() && !formulas_agree(old_cell, new_cell)) return false;
    }
    return true;
  }
  // The counts were found equal above, which is why testing the old iterator alone is enough to
  // keep the new one in range.
  for (auto old_it = old_cells.begin(), new_it = new_cells.begin(); old_it != old_cells.end(); ++old_it, ++new_it) {
    if ((*old_it).col != (*new_it).col || !formulas_agree(*(*old_it).cell, *(*new_it).cell)) return false;
  }
  return true;
}

}  // namespace gridlark
