#include "core/src/engine/move_detection.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/src/alignment/axis_maps.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/cell_compare.h"
#include "core/src/engine/cell_edits.h"
#include "core/src/engine/masked_cell_diff.h"
#include "core/src/engine/row_pair_diff.h"
#include "core/src/moves/fuzzy_row_block_move.h"
#include "core/src/moves/masked_projection.h"
#include "core/src/moves/masked_rect_move.h"

namespace gridlark {
namespace {

// Row-pair batches of the fuzzy block comparison, by the smaller column
// count: they bound the memory of one batch of results.
std::size_t batch_size(std::uint32_t ncols) { return ncols < 512 ? 1024 : ncols < 2048 ? 256 : 64; }

struct LineMove {
  std::uint32_t src = 0, dst = 0, count = 0;
};

// What the rounds found, for the reports after them.
struct Found {
  std::vector<LineMove> rows;
  std::vector<LineMove> cols;
  std::vector<RectBlockMove> rects;
};

using Result = std::expected<void, DiffError>;

bool signatures_equal(std::span<const std::uint32_t> old_list, std::span<const std::uint32_t> new_list,
                      auto old_sig, auto new_sig) {
  if (old_list.size() != new_list.size()) return false;
  for (std::size_t i = 0; i < old_list.size(); ++i) {
    if (old_sig(old_list[i]) != new_sig(new_list[i])) return false;
  }
  return true;
}

// Step 6 of a round: the rows (or columns) left active are equal in order.
bool remainder_equal(const RegionMask& old_mask, const RegionMask& new_mask, const GridView& old_view,
                     const GridView& new_view) {
  if (!old_mask.excluded_rects.empty() || !new_mask.excluded_rects.empty()) return false;
  const bool no_cols = old_mask.excluded_cols.empty() && new_mask.excluded_cols.empty();
  const bool no_rows = old_mask.excluded_rows.empty() && new_mask.excluded_rows.empty();
  if (no_cols && !old_mask.excluded_rows.empty() && !new_mask.excluded_rows.empty()) {
    return signatures_equal(
        old_mask.active_rows(), new_mask.active_rows(),
        [&](std::uint32_t r) { return old_view.row_meta[r].signature; },
        [&](std::uint32_t r) { return new_view.row_meta[r].signature; });
  }
  if (no_rows && !old_mask.excluded_cols.empty() && !new_mask.excluded_cols.empty()) {
    return signatures_equal(
        old_mask.active_cols(), new_mask.active_cols(),
        [&](std::uint32_t c) { return old_view.col_meta[c].signature; },
        [&](std::uint32_t c) { return new_view.col_meta[c].signature; });
  }
  return false;
}

// Every old line paired with its new line: the moved blocks line by line,
// then the active lines as the cell diff pairs them.
IndexPairing full_pairing(std::span<const LineMove> moves, std::span<const std::uint32_t> old_active,
                          std::span<const std::uint32_t> new_active, std::span<const RowMeta> old_records,
                          std::span<const RowMeta> new_records, const DiffConfig& config) {
  IndexPairing out;
  if (!old_active.empty() && !new_active.empty()) {
    out = pair_index_lists(old_active, new_active, old_records, new_records, config);
  }
  for (const LineMove& m : moves) {
    for (std::uint32_t k = 0; k < m.count; ++k) {
      out.old_indices.push_back(m.src + k);
      out.new_indices.push_back(m.dst + k);
    }
  }
  return out;
}

class MoveStage {
 public:
  MoveStage(const Grid& old_grid, const Grid& new_grid, const GridView& old_view, const GridView& new_view,
            RegionMask& old_mask, RegionMask& new_mask, const DiffConfig& config, EmitContext& ctx)
      : old_grid_(old_grid), new_grid_(new_grid), old_view_(old_view), new_view_(new_view), old_mask_(old_mask),
        new_mask_(new_mask), config_(config), ctx_(ctx) {}

  Result run() {
    const bool same_shape = old_grid_.nrows() == new_grid_.nrows() && old_grid_.ncols() == new_grid_.ncols();
    for (std::uint32_t round = 0; round < config_.max_move_iterations; ++round) {
      if (old_mask_.is_exhausted() || new_mask_.is_exhausted()) break;
      bool found = false;
      if (auto r = one_round(found); !r) return r;
      if (!found) break;
      if (remainder_equal(old_mask_, new_mask_, old_view_, new_view_) || !same_shape) break;
    }
    return report_hidden_changes();
  }

 private:
  bool masked() const { return !old_mask_.is_empty() || !new_mask_.is_empty(); }

  Result one_round(bool& found) {
    found = true;
    const auto row = masked() ? detect_masked_row_block_move(old_grid_, new_grid_, old_mask_, new_mask_, config_)
                              : detect_row_block_move(old_view_, new_view_, config_);
    if (row) {
      if (auto r = emit_op(ctx_, BlockMovedRows{ctx_.sheet, row->src_start_row, row->row_count, row->dst_start_row,
                                                std::nullopt});
          !r) {
        return r;
      }
      exclude_row_move(*row);
      return {};
    }
    const auto col = masked() ? detect_masked_column_block_move(old_grid_, new_grid_, old_mask_, new_mask_, config_)
                              : detect_column_block_move(old_view_, new_view_, config_);
    if (col) {
      if (auto r = emit_op(ctx_, BlockMovedColumns{ctx_.sheet, col->src_start_col, col->col_count,
                                                   col->dst_start_col, std::nullopt});
          !r) {
        return r;
      }
      old_mask_.exclude_cols(col->src_start_col, col->col_count);
      new_mask_.exclude_cols(col->dst_start_col, col->col_count);
      found_.cols.push_back(LineMove{col->src_start_col, col->dst_start_col, col->col_count});
      return {};
    }
    const auto rect =
        detect_masked_rect_move(old_grid_, new_grid_, old_mask_, new_mask_, old_view_, new_view_, config_);
    if (rect) {
      if (auto r = emit_op(ctx_, BlockMovedRect{ctx_.sheet, rect->src_start_row, rect->src_row_count,
                                                rect->src_start_col, rect->src_col_count, rect->dst_start_row,
                                                rect->dst_start_col, rect->block_hash});
          !r) {
        return r;
      }
      const std::uint32_t h = rect->src_row_count, w = rect->src_col_count;
      old_mask_.exclude_rect(rect->src_start_row, h, rect->src_start_col, w);
      new_mask_.exclude_rect(rect->dst_start_row, h, rect->dst_start_col, w);
      old_mask_.exclude_rect(rect->dst_start_row, h, rect->dst_start_col, w);
      new_mask_.exclude_rect(rect->src_start_row, h, rect->src_start_col, w);
      found_.rects.push_back(*rect);
      return {};
    }
    if (!config_.enable_fuzzy_moves) {
      found = false;
      return {};
    }
    const auto fuzzy = masked() ? detect_masked_fuzzy_row_move(old_grid_, new_grid_, old_mask_, new_mask_, config_)
                                : detect_fuzzy_row_block_move(old_view_, new_view_, config_);
    if (!fuzzy) {
      found = false;
      return {};
    }
    if (auto r = emit_op(ctx_, BlockMovedRows{ctx_.sheet, fuzzy->src_start_row, fuzzy->row_count,
                                              fuzzy->dst_start_row, std::nullopt});
        !r) {
      return r;
    }
    if (auto r = compare_fuzzy_rows(*fuzzy); !r) return r;
    exclude_row_move(*fuzzy);
    return {};
  }

  void exclude_row_move(const RowBlockMove& move) {
    old_mask_.exclude_rows(move.src_start_row, move.row_count);
    new_mask_.exclude_rows(move.dst_start_row, move.row_count);
    found_.rows.push_back(LineMove{move.src_start_row, move.dst_start_row, move.row_count});
  }

  // The moved rows of a fuzzy move, cell by cell. While no column or
  // rectangle is masked the row pairs go through the parallel row
  // comparison; otherwise columns are paired as the cell diff pairs them,
  // so moved columns and rectangles are not compared at the wrong place.
  Result compare_fuzzy_rows(const RowBlockMove& move) {
    std::vector<IndexPair> pairs;
    for (std::uint32_t k = 0; k < move.row_count; ++k) pairs.emplace_back(move.src_start_row + k, move.dst_start_row + k);
    const bool plain = old_mask_.excluded_cols.empty() && new_mask_.excluded_cols.empty() &&
                       old_mask_.excluded_rects.empty() && new_mask_.excluded_rects.empty();
    if (!plain) {
      IndexPairing rows;
      for (const auto& [o, n] : pairs) {
        rows.old_indices.push_back(o);
        rows.new_indices.push_back(n);
      }
      const IndexPairing cols = active_col_pairing();
      return detail::emit_paired_cell_edits(ctx_, old_grid_, new_grid_, old_mask_, new_mask_, rows, cols, false,
                                            nullptr);
    }
    const std::uint32_t ncols = std::min(old_grid_.ncols(), new_grid_.ncols());
    const std::size_t batch = batch_size(ncols);
    // The moved rows' formulas follow them; other rows are not placed yet.
    const CellEquality equality = aligned_equality(ctx_, AxisMap::from_pairs(old_grid_.nrows(), pairs),
                                                   in_place_axis(old_grid_.ncols(), new_grid_.ncols()));
    for (std::size_t begin = 0; begin < pairs.size(); begin += batch) {
      if (ctx_.controller.aborted()) break;
      const std::span<const IndexPair> slice =
          std::span<const IndexPair>(pairs).subspan(begin, std::min(batch, pairs.size() - begin));
      for (const RowPairResult& res :
           diff_matched_row_pairs_parallel(old_view_, new_view_, slice, ncols, config_, equality)) {
        if (res.unchanged) continue;
        if (res.replaced) {
          if (auto r = emit_op(ctx_, RowReplaced{ctx_.sheet, res.new_row}); !r) return r;
        } else if (auto r = emit_cell_edits(ctx_, res.old_row, res.new_row, res.diff.cells); !r) {
          return r;
        }
      }
      if (ctx_.controller.check_timeout(ctx_.warnings)) break;
    }
    return {};
  }

  IndexPairing active_col_pairing() const {
    const auto o = old_mask_.active_cols(), n = new_mask_.active_cols();
    if (o.empty() || n.empty()) return {};
    return pair_index_lists(o, n, column_records(old_view_), column_records(new_view_), config_);
  }

  // The masks hide moved columns and both places of a moved rectangle from
  // the cell diff; what changed there besides the move is reported here.
  Result report_hidden_changes() {
    if (found_.cols.empty() && found_.rects.empty()) return {};
    const IndexPairing rows = full_pairing(found_.rows, old_mask_.active_rows(), new_mask_.active_rows(),
                                           old_view_.row_meta, new_view_.row_meta, config_);
    for (const LineMove& m : found_.cols) {
      for (std::size_t i = 0; i < rows.old_indices.size(); ++i) {
        const std::uint32_t old_row = rows.old_indices[i], new_row = rows.new_indices[i];
        for (std::uint32_t k = 0; k < m.count; ++k) {
          if (auto r = edit_if_differs(old_row, m.src + k, new_row, m.dst + k); !r) return r;
        }
      }
    }
    if (found_.rects.empty()) return {};
    const IndexPairing cols = full_pairing(found_.cols, old_mask_.active_cols(), new_mask_.active_cols(),
                                           column_records(old_view_), column_records(new_view_), config_);
    std::unordered_map<std::uint32_t, std::uint32_t> row_old_to_new, row_new_to_old, col_old_to_new, col_new_to_old;
    for (std::size_t i = 0; i < rows.old_indices.size(); ++i) {
      row_old_to_new[rows.old_indices[i]] = rows.new_indices[i];
      row_new_to_old[rows.new_indices[i]] = rows.old_indices[i];
    }
    for (std::size_t i = 0; i < cols.old_indices.size(); ++i) {
      col_old_to_new[cols.old_indices[i]] = cols.new_indices[i];
      col_new_to_old[cols.new_indices[i]] = cols.old_indices[i];
    }
    for (const RectBlockMove& rect : found_.rects) {
      // The destination: what stood there before it was overwritten.
      for (std::uint32_t i = 0; i < rect.src_row_count; ++i) {
        for (std::uint32_t j = 0; j < rect.src_col_count; ++j) {
          const std::uint32_t new_row = rect.dst_start_row + i, new_col = rect.dst_start_col + j;
          const auto o_r = row_new_to_old.find(new_row);
          const auto o_c = col_new_to_old.find(new_col);
          if (o_r == row_new_to_old.end() || o_c == col_new_to_old.end()) continue;
          if (old_grid_.get_cell(o_r->second, o_c->second) == nullptr) continue;  // moved onto empty cells
          if (auto r = edit_if_differs(o_r->second, o_c->second, new_row, new_col); !r) return r;
        }
      }
      // The source: what filled it after the block left.
      for (std::uint32_t i = 0; i < rect.src_row_count; ++i) {
        for (std::uint32_t j = 0; j < rect.src_col_count; ++j) {
          const std::uint32_t old_row = rect.src_start_row + i, old_col = rect.src_start_col + j;
          const auto n_r = row_old_to_new.find(old_row);
          const auto n_c = col_old_to_new.find(old_col);
          if (n_r == row_old_to_new.end() || n_c == col_old_to_new.end()) continue;
          if (new_grid_.get_cell(n_r->second, n_c->second) == nullptr) continue;  // left empty
          if (auto r = edit_if_differs(old_row, old_col, n_r->second, n_c->second); !r) return r;
        }
      }
    }
    return {};
  }

  Result edit_if_differs(std::uint32_t old_row, std::uint32_t old_col, std::uint32_t new_row, std::uint32_t new_col) {
    const PlacedCell o = old_grid_.placed_cell(old_row, old_col);
    const PlacedCell n = new_grid_.placed_cell(new_row, new_col);
    if (cells_equal(o, n)) return {};
    const auto row_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(new_row) - old_row);
    const auto col_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(new_col) - old_col);
    return emit_cell_edit(ctx_, CellAddress{new_row, new_col}, o.cell, n.cell, row_shift, col_shift);
  }

  const Grid& old_grid_;
  const Grid& new_grid_;
  const GridView& old_view_;
  const GridView& new_view_;
  RegionMask& old_mask_;
  RegionMask& new_mask_;
  const DiffConfig& config_;
  EmitContext& ctx_;
  Found found_;
};

}  // namespace

Result run_move_detection(const Grid& old_grid, const Grid& new_grid, const GridView& old_view,
                          const GridView& new_view, RegionMask& old_mask, RegionMask& new_mask,
                          const DiffConfig& config, EmitContext& ctx) {
  const std::uint32_t rows = std::max(old_grid.nrows(), new_grid.nrows());
  const std::uint32_t cols = std::max(old_grid.ncols(), new_grid.ncols());
  if (rows > config.move_detection_max_rows || cols > config.move_detection_max_cols) return {};
  return MoveStage(old_grid, new_grid, old_view, new_view, old_mask, new_mask, config, ctx).run();
}

}  // namespace gridlark
