// The anchor chain: the longest list of anchors that increases on both
// sides, which splits two sequences into independent gaps.
#pragma once

#include <vector>

#include "core/src/align/alignment/anchor.h"

namespace gridlark {

// Sorts by new index (stable), then keeps a longest subsequence whose old
// indices strictly increase (patience method; an anchor with the old index
// of a tail replaces it). The chain ascends in both indices.
// Example: (0,0) (5,1) (1,2) (2,3) chain to (0,0) (1,2) (2,3).
std::vector<Anchor> chain_anchors(std::vector<Anchor> anchors);

}  // namespace gridlark
