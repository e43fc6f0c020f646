// The anchor chain: the longest list of anchors that increases on both
// sides, which splits two sequences into independent gaps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/align/alignment/anchor.h"

namespace gridlark {

// Sorts by new index (stable), then keeps a longest subsequence whose old
// indices strictly increase (patience method; an anchor with the old index
// of a tail replaces it). The chain ascends in both indices.
// Example: (0,0) (5,1) (1,2) (2,3) chain to (0,0) (1,2) (2,3).
std::vector<Anchor> chain_anchors(std::vector<Anchor> anchors);

// The chain chain_anchors keeps of the unique anchors, read from
// `counterparts` (unique_counterparts: [k] the old index paired with new
// record k, or kNoCounterpart) without listing the anchors: the positions k
// (ascending) of its anchors. A tall sheet has an anchor per row, and a
// caller that may still want every anchor decides from the chain first.
// Example: counterparts {2, none, 0, 1} chain to positions {2, 3}.
std::vector<std::uint32_t> chain_counterparts(std::span<const std::uint32_t> counterparts);

}  // namespace gridlark
