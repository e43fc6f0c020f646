/*
 * Trims the equal head and tail off two equally long row sequences, leaving the span that holds
 * the differing positions, and gives up early on views that are too large, too repetitive or too
 * poor in informative rows.
 */
#include "core/src/align/moves/internal/mismatch_region.h"

#include <algorithm>

namespace gridlark::detail {
namespace {

std::size_t low_info_rows(const GridView& view) {
  return static_cast<std::size_t>(
      std::count_if(view.row_meta.begin(), view.row_meta.end(), [](const RowMeta& r) { return !is_informative(r); }));
}

}  // namespace

std::optional<MismatchRegion> row_mismatch_region(const GridView& old_view, const GridView& new_view,
                                                  const DiffConfig& config) {
  const auto& old_rows = old_view.row_meta;
  const auto& new_rows = new_view.row_meta;
  const std::size_t n = old_rows.size();
  if (n == 0 || n != new_rows.size() || old_view.col_meta.size() != new_view.col_meta.size()) return std::nullopt;
  if (n > config.max_align_rows || old_view.col_meta.size() > config.max_align_cols) return std::nullopt;
  if (2 * low_info_rows(old_view) > n || 2 * low_info_rows(new_view) > n) return std::nullopt;
  MismatchRegion region;
  region.stats = row_hash_stats(old_rows, new_rows);
  if (max_hash_frequency(region.stats) > config.max_hash_repeat) return std::nullopt;
  std::size_t g = 0;
  while (g < n && old_rows[g].signature == new_rows[g].signature) ++g;
  if (g == n) return std::nullopt;
  // Position g is known to differ, so this scan stops before it and the region holds at least one
  // row: ABCDE against ADBCE gives g = 1, s = 1 and the region from 1 up to, not including, 4.
  std::size_t s = 0;
  while (s < n - g && old_rows[n - 1 - s].signature == new_rows[n - 1 - s].signature) ++s;
  region.begin = static_cast<std::uint32_t>(g);
  region.end = static_cast<std::uint32_t>(n - s);
  return region;
}

}  // namespace gridlark::detail
