/*
 * Builds maps from old to new indices, either from an alignment's matches and moves or from
 * position alone.
 */
#include "core/src/align/alignment/axis_maps.h"

#include <vector>

namespace gridlark {

AxisMap axis_map_of(const AlignmentResult& alignment, std::uint32_t old_count) {
  std::vector<IndexPair> moved;
  for (const BlockMove& move : alignment.moves) {
    for (std::uint32_t k = 0; k < move.len; ++k) moved.emplace_back(move.src_start + k, move.dst_start + k);
  }
  return AxisMap::from_pairs(old_count, alignment.matched, moved);
}

AxisMap in_place_axis(std::uint32_t old_count, std::uint32_t new_count) {
  // No old index is removed here, so a default map is returned. With 5 old and 3 new, 0 to 2 are
  // kept.
  if (old_count <= new_count) return AxisMap();
  std::vector<IndexPair> kept;
  kept.reserve(new_count);
  for (std::uint32_t i = 0; i < new_count; ++i) kept.emplace_back(i, i);
  return AxisMap::from_pairs(old_count, kept);
}

}  // namespace gridlark
