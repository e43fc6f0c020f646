#include "core/src/align/alignment/move_lookup.h"

#include <algorithm>

namespace gridlark {

MoveLookup::MoveLookup(const std::vector<BlockMove>& moves) : moves_(moves) {
  std::sort(moves_.begin(), moves_.end());
  reach_.reserve(moves_.size());
  std::uint64_t reach = 0;
  for (const BlockMove& move : moves_) {
    reach = std::max(reach, std::uint64_t{move.src_start} + move.len);
    reach_.push_back(reach);
  }
}

bool MoveLookup::carries(const IndexPair& pair) const {
  // Moves starting at or before the old index, walked back while one of them
  // may still reach it.
  auto it = std::upper_bound(moves_.begin(), moves_.end(), pair.first,
                             [](std::uint32_t index, const BlockMove& move) { return index < move.src_start; });
  for (auto k = static_cast<std::size_t>(it - moves_.begin()); k > 0 && reach_[k - 1] > pair.first; --k) {
    if (gridlark::carries(moves_[k - 1], pair)) return true;
  }
  return false;
}

}  // namespace gridlark
