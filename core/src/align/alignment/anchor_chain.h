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

// The chain chain_anchors keeps, as positions (ascending) in `anchors`,
// which must ascend by new index already (unique anchors do): a caller that
// may still want every anchor looks at the chain before keeping it.
std::vector<std::uint32_t> chain_positions(std::span<const Anchor> anchors);

// Keeps the anchors at `positions` (ascending), in their order, in place.
void keep_anchors(std::vector<Anchor>& anchors, std::span<const std::uint32_t> positions);

}  // namespace gridlark
