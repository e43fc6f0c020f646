/*
 * Finds a single block of unchanged rows that moved, by comparing row signatures. The first row of
 * the mismatch region must begin the block on one side, so detection looks for that row's
 * signature on the other side, first as a move up, then as a move down. Each search hands its
 * first match to `verify`, which measures the block and accepts or rejects it.
 */
#include "core/src/align/moves/row_block_move.h"

#include "core/src/align/moves/internal/mismatch_region.h"

namespace gridlark {
namespace {

// The block starting at old `src` and new `dst`, when taking it out of both
// sides leaves them equal in order and every moved row is unique.
std::optional<RowBlockMove> verify(const std::vector<RowMeta>& old_rows, const std::vector<RowMeta>& new_rows,
                                   const detail::MismatchRegion& region, std::uint32_t src, std::uint32_t dst) {
  const std::uint32_t e = region.end;
  if (src >= e || dst >= e) return std::nullopt;
  std::uint32_t len = 0;
  while (src + len < e && dst + len < e && old_rows[src + len].signature == new_rows[dst + len].signature) ++len;
  if (len == 0) return std::nullopt;
  if (src < dst + len && dst < src + len) return std::nullopt;  // overlapping ranges
  // One length serves both sides, since views of different shapes give no region.
  const std::size_t n = old_rows.size();
  std::size_t o = 0, w = 0;
  while (true) {
    // Skipping comes before the end test so that a block at the very end, as in X A B against A B
    // X, still brings both cursors to `n` together.
    if (o == src) o += len;
    if (w == dst) w += len;
    if (o >= n || w >= n) break;
    if (old_rows[o].signature != new_rows[w].signature) return std::nullopt;
    ++o;
    ++w;
  }
  if ((o >= n) != (w >= n)) return std::nullopt;
  // Equal order is not enough: in A B C D A against B C A D A, moving the first A fits, but A
  // occurs twice.
  for (std::uint32_t k = 0; k < len; ++k) {
    const u128 sig = old_rows[src + k].signature;
    if (region.stats.old_count(sig) != 1 || region.stats.new_count(sig) != 1) return std::nullopt;
  }
  return RowBlockMove{old_rows[src].index, new_rows[dst].index, len};
}

}  // namespace

std::optional<RowBlockMove> detect_row_block_move(const GridView& old_view, const GridView& new_view,
                                                  const DiffConfig& config) {
  const auto region = detail::row_mismatch_region(old_view, new_view, config);
  if (!region) return std::nullopt;
  const auto& old_rows = old_view.row_meta;
  const auto& new_rows = new_view.row_meta;
  const std::uint32_t g = region->begin;
  for (std::uint32_t i = g; i < region->end; ++i) {  // moved up: new[g] came from further down
    if (old_rows[i].signature == new_rows[g].signature) {
      if (auto move = verify(old_rows, new_rows, *region, i, g)) return move;
      // Only the nearest match is tried; if it fails, the move down still gets its turn.
      break;
    }
  }
  for (std::uint32_t i = g; i < region->end; ++i) {  // moved down: old[g] went further down
    if (new_rows[i].signature == old_rows[g].signature) return verify(old_rows, new_rows, *region, g, i);
  }
  return std::nullopt;
}

std::optional<RowBlockMove> detect_row_block_move_from_grids(const Grid& old_grid, const Grid& new_grid,
                                                             const DiffConfig& config) {
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  return detect_row_block_move(old_view, new_view, config);
}

}  // namespace gridlark
