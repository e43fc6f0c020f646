/*
 * Cuts grids down to chosen rows and columns so that detectors written for whole grids can search
 * what a mask leaves active. A masked detector projects both sides, runs the plain detector on the
 * two small grids and turns the starts it gets back into sheet indices through the kept lists,
 * refusing a block whose lines are not neighbours in the sheet. Index lists of unequal length can
 * be paired by aligning their signatures, so that projections onto the paired lists have the same
 * shape.
 */
#include "core/src/align/moves/masked_projection.h"

#include <limits>

#include "core/src/align/alignment/sequence_alignment.h"
#include "core/src/align/grid_view/signature_frequency.h"
#include "core/src/align/moves/fuzzy_row_block_move.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Inverts a list: the entry at a sheet index is its position in the list, or kNone when it is not
// listed. With n = 4, the list {3, 0} gives {1, kNone, kNone, 0}. Listed indices must be below n,
// since the write is unchecked.
std::vector<std::uint32_t> position_map(std::span<const std::uint32_t> list, std::uint32_t n) {
  std::vector<std::uint32_t> map(n, kNone);
  for (std::uint32_t i = 0; i < list.size(); ++i) map[list[i]] = i;
  return map;
}

// Records of the listed lines, re-indexed by list position and classified
// within the list.
std::vector<RowMeta> list_records(std::span<const std::uint32_t> list, std::span<const RowMeta> records,
                                  const DiffConfig& config) {
  std::vector<RowMeta> out;
  out.reserve(list.size());
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    RowMeta r = records[list[i]];
    r.index = i;
    // Frequency depends on the set counted, so the class from the whole sheet is dropped: a
    // signature found twice there may occur once in this list. The low-info mark carries over, and
    // classify_frequencies then works on the listed records alone.
    r.frequency_class = r.low_info ? FrequencyClass::LowInfo : FrequencyClass::Common;
    out.push_back(r);
  }
  classify_frequencies(out, config.rare_threshold, config.low_info_threshold);
  return out;
}

template <class Detect>
std::optional<RowBlockMove> masked_row_detector(const Grid& old_grid, const Grid& new_grid,
                                                const RegionMask& old_mask, const RegionMask& new_mask,
                                                const DiffConfig& config, Detect detect) {
  if (old_mask.is_exhausted() || new_mask.is_exhausted()) return std::nullopt;
  if (old_mask.is_empty() && new_mask.is_empty()) return detect(old_grid, new_grid, config);
  const MaskedProjection old_proj = project_masked_grid(old_grid, old_mask);
  const MaskedProjection new_proj = project_masked_grid(new_grid, new_mask);
  if (old_proj.grid.nrows() != new_proj.grid.nrows() || old_proj.grid.ncols() != new_proj.grid.ncols()) {
    return std::nullopt;
  }
  const auto move = detect(old_proj.grid, new_proj.grid, config);
  if (!move) return std::nullopt;
  // This check also bounds the starts, so the look-ups in the kept lists below stay in range. Once
  // it passes, the row count holds in the sheet too: with rows 0 and 1 excluded, kept rows start
  // at 2 and a move 3 -> 1 becomes 5 -> 3.
  if (!kept_run_contiguous(old_proj.kept_rows, move->src_start_row, move->row_count) ||
      !kept_run_contiguous(new_proj.kept_rows, move->dst_start_row, move->row_count)) {
    return std::nullopt;
  }
  return RowBlockMove{old_proj.kept_rows[move->src_start_row], new_proj.kept_rows[move->dst_start_row],
                      move->row_count};
}

}  // namespace

MaskedProjection project_grid_onto_indices(const Grid& grid, const RegionMask& mask,
                                           std::span<const std::uint32_t> rows,
                                           std::span<const std::uint32_t> cols) {
  MaskedProjection proj;
  proj.kept_rows.assign(rows.begin(), rows.end());
  proj.kept_cols.assign(cols.begin(), cols.end());
  // Dense slots for a dense source: a projection of a well-filled sheet is
  // as full, and the detectors' views and look-ups are cheaper on slots.
  const auto nrows = static_cast<std::uint32_t>(rows.size()), ncols = static_cast<std::uint32_t>(cols.size());
  proj.grid = grid.is_dense() ? Grid::dense(nrows, ncols) : Grid(nrows, ncols);
  const auto row_pos = position_map(rows, grid.nrows());
  const auto col_pos = position_map(cols, grid.ncols());
  // One pass over the source's cells, each looked up in the inverse maps, replaces probing every
  // pair of listed row and column. A cell in a listed row and column is still dropped when the
  // mask has it inactive.
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    const std::uint32_t r = row_pos[row], c = col_pos[col];
    if (r == kNone || c == kNone || !mask.is_cell_active(row, col)) return;
    proj.grid.put_cell(r, c, cell);
    // The form belongs to the cell's place in the sheet, not in the projection.
    if (cell.formula()) proj.grid.set_formula_form(r, c, grid.formula_form(row, col, cell));
  });
  return proj;
}

MaskedProjection project_masked_grid(const Grid& grid, const RegionMask& mask) {
  return project_grid_onto_indices(grid, mask, mask.active_rows(), mask.active_cols());
}

IndexPairing pair_index_lists(std::span<const std::uint32_t> old_list, std::span<const std::uint32_t> new_list,
                              std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                              const DiffConfig& config) {
  IndexPairing out;
  if (old_list.size() == new_list.size()) {
    out.old_indices.assign(old_list.begin(), old_list.end());
    out.new_indices.assign(new_list.begin(), new_list.end());
    return out;
  }
  DiffConfig no_moves = config;
  no_moves.max_move_iterations = 0;
  const AlignmentResult aligned = align_sequences(list_records(old_list, old_records, config),
                                                  list_records(new_list, new_records, config), no_moves);
  // The pairing feeds projections that must keep both sides in order, so
  // a pair that would cross an earlier one stays out.
  for (const auto& [old_pos, new_pos] : aligned.matched) {
    if (!out.new_indices.empty() && new_list[new_pos] <= out.new_indices.back()) continue;
    out.old_indices.push_back(old_list[old_pos]);
    out.new_indices.push_back(new_list[new_pos]);
  }
  return out;
}

std::vector<RowMeta> column_records(const GridView& view) {
  std::vector<RowMeta> out;
  out.reserve(view.col_meta.size());
  for (const ColMeta& c : view.col_meta) {
    RowMeta r;
    r.signature = c.signature;
    r.index = c.index;
    r.non_blank_count = c.non_blank_count;
    r.first_non_blank = c.first_non_blank;
    out.push_back(r);
  }
  return out;
}

bool kept_run_contiguous(std::span<const std::uint32_t> kept, std::uint32_t start, std::uint32_t count) {
  // Testing start first keeps the subtraction from wrapping, and subtracting avoids an overflow of
  // start + count. For kept {0, 2, 3}, start 1 with count 2 passes, while start 0 with count 2
  // fails at 2 != 1.
  if (count == 0 || start >= kept.size() || count > kept.size() - start) return false;
  for (std::uint32_t k = 1; k < count; ++k) {
    if (kept[start + k] != kept[start] + k) return false;
  }
  return true;
}

std::optional<RowBlockMove> detect_masked_row_block_move(const Grid& old_grid, const Grid& new_grid,
                                                         const RegionMask& old_mask, const RegionMask& new_mask,
                                                         const DiffConfig& config) {
  return masked_row_detector(old_grid, new_grid, old_mask, new_mask, config,
                             [](const Grid& a, const Grid& b, const DiffConfig& c) {
                               return detect_row_block_move_from_grids(a, b, c);
                             });
}

std::optional<RowBlockMove> detect_masked_fuzzy_row_move(const Grid& old_grid, const Grid& new_grid,
                                                         const RegionMask& old_mask, const RegionMask& new_mask,
                                                         const DiffConfig& config) {
  return masked_row_detector(old_grid, new_grid, old_mask, new_mask, config,
                             [](const Grid& a, const Grid& b, const DiffConfig& c) {
                               return detect_fuzzy_row_block_move_from_grids(a, b, c);
                             });
}

// Repeats the steps of masked_row_detector with columns in place of rows, so a change to the
// checks there needs its counterpart here.
std::optional<ColumnBlockMove> detect_masked_column_block_move(const Grid& old_grid, const Grid& new_grid,
                                                               const RegionMask& old_mask,
                                                               const RegionMask& new_mask, const DiffConfig& config) {
  if (old_mask.is_exhausted() || new_mask.is_exhausted()) return std::nullopt;
  if (old_mask.is_empty() && new_mask.is_empty()) {
    return detect_column_block_move_from_grids(old_grid, new_grid, config);
  }
  const MaskedProjection old_proj = project_masked_grid(old_grid, old_mask);
  const MaskedProjection new_proj = project_masked_grid(new_grid, new_mask);
  if (old_proj.grid.nrows() != new_proj.grid.nrows() || old_proj.grid.ncols() != new_proj.grid.ncols()) {
    return std::nullopt;
  }
  const auto move = detect_column_block_move_from_grids(old_proj.grid, new_proj.grid, config);
  // A missing move is tested first because the other operands read it. With column 0 excluded on
  // both sides, a move 2 -> 0 on the projections is 3 -> 1 in the sheet.
  if (!move || !kept_run_contiguous(old_proj.kept_cols, move->src_start_col, move->col_count) ||
      !kept_run_contiguous(new_proj.kept_cols, move->dst_start_col, move->col_count)) {
    return std::nullopt;
  }
  return ColumnBlockMove{old_proj.kept_cols[move->src_start_col], new_proj.kept_cols[move->dst_start_col],
                         move->col_count};
}

}  // namespace gridlark
