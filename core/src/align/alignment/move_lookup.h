// Which matched pairs a list of moves carries, for loops over every pair of
// a tall sheet: asking each of thousands of moves about each of a million
// pairs cost more than the alignment.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"

namespace gridlark {

class MoveLookup {
 public:
  explicit MoveLookup(const std::vector<BlockMove>& moves);

  // Whether one of the moves carries the pair. O(log moves) plus the moves
  // whose sources overlap the pair's old index (none or one: the sources of
  // an alignment's moves are disjoint).
  bool carries(const IndexPair& pair) const;

 private:
  std::vector<BlockMove> moves_;    // by source start
  std::vector<std::uint64_t> reach_;  // the furthest source end of moves_[0..i]
};

}  // namespace gridlark
