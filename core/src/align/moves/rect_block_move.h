// One rectangle of cells moved to another place of the same sheet, the rest
// unchanged: the differing rows and columns each form one or two runs of
// equal length, both candidate rectangles changed in every cell at their own
// positions, and exactly one of them now holds, cell for cell, what the
// other held. Signatures reject most sheets before any cell is read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

struct RectBlockMove {
  std::optional<std::uint64_t> block_hash;  // never set by the detectors
  std::uint32_t src_start_row = 0;
  std::uint32_t src_row_count = 0;
  std::uint32_t src_start_col = 0;
  std::uint32_t src_col_count = 0;
  std::uint32_t dst_start_row = 0;
  std::uint32_t dst_start_col = 0;

  friend bool operator==(const RectBlockMove&, const RectBlockMove&) = default;
};

// An inclusive range of consecutive positions.
struct IndexRun {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t length() const { return end - start + 1; }
  friend bool operator==(const IndexRun&, const IndexRun&) = default;
};

// The positions (any order, repeats allowed) as one run (returned twice) or
// two runs of equal length, in order; none for no position, three or more
// runs, or two runs of different lengths.
std::optional<std::pair<IndexRun, IndexRun>> index_runs(std::span<const std::uint32_t> positions);

// None when the shapes differ or are over `max_align_rows`/`max_align_cols`,
// more than half a side's rows are low-information or its columns empty, a
// row or column signature repeats more than `max_hash_repeat` times, the
// sides share no row or column signature, or the pattern does not fit
// (including both orientations matching, as for a swap or a move into an
// empty area). Only moves whose row and column directions agree are found.
std::optional<RectBlockMove> detect_rect_block_move(const GridView& old_view, const GridView& new_view,
                                                    const DiffConfig& config);

std::optional<RectBlockMove> detect_rect_block_move_from_grids(const Grid& old_grid, const Grid& new_grid,
                                                               const DiffConfig& config);

}  // namespace gridlark
