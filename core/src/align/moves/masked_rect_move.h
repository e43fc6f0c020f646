// The rectangle step of move detection on grids of any shape, with masks
// that may already exclude rows, columns and rectangles. The active rows and
// columns of both sides are paired, both grids projected onto the pairs, and
// the exact rectangle detector asked; failing that, the regions where the
// projections differ are grouped into row bands and column ranges and every
// two of equal size are tried as source and destination. Equal cells at two
// places are often a coincidence, so the caller judges each candidate found
// and the search goes on past the ones it refuses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/align/moves/rect_block_move.h"
#include "core/src/align/moves/region_mask.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/stop_check.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Whether a candidate move (in sheet indices) is taken.
using RectMoveAcceptance = std::function<bool(const RectBlockMove&)>;

// The first candidate that `accept` takes: the moved rectangle in sheet
// indices (source in the old grid, destination in the new), `block_hash`
// absent; none when a mask is exhausted or nothing fits or is taken. A
// candidate found by direct comparison is accepted only when the reverse
// direction fails, so two swapped rectangles give none instead of one move
// that hides the other; one whose source holds no cell is never a move. `old_view`/`new_view` are the whole-grid
// views of the two grids. `stop` (may be null) is asked before each
// candidate of the mismatch search, whose count is quadratic in the bands of
// differing rows; once it asks to stop, the search gives none.
std::optional<RectBlockMove> detect_masked_rect_move(const Grid& old_grid, const Grid& new_grid,
                                                     const RegionMask& old_mask, const RegionMask& new_mask,
                                                     const GridView& old_view, const GridView& new_view,
                                                     const DiffConfig& config, const RectMoveAcceptance& accept,
                                                     StopCheck* stop = nullptr);

// Sorted, distinct values cut into runs of consecutive values, as
// (first, last) pairs. Example: {5, 1, 2, 2, 7, 6} gives (1, 2), (5, 7).
std::vector<std::pair<std::uint32_t, std::uint32_t>> indices_to_ranges(std::vector<std::uint32_t> values);

}  // namespace gridlark
