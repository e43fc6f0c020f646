#include "core/src/align/alignment/anchor_chain.h"

#include <algorithm>

#include "core/src/align/alignment/internal/lis.h"

namespace gridlark {

std::vector<Anchor> chain_anchors(std::vector<Anchor> anchors) {
  // Stability decides between anchors of equal new index: the later one
  // replaces the earlier in the patience tails.
  auto by_new = [](const Anchor& a, const Anchor& b) { return a.new_index < b.new_index; };
  // Unique anchors arrive in new order already; sorting them again would
  // cost more than the chain.
  if (!std::is_sorted(anchors.begin(), anchors.end(), by_new)) {
    std::stable_sort(anchors.begin(), anchors.end(), by_new);
  }
  std::vector<std::uint32_t> keys(anchors.size());
  for (std::size_t pos = 0; pos < anchors.size(); ++pos) keys[pos] = anchors[pos].old_index;
  // The chain keeps anchors in their order, so it is compacted in place: a
  // second list of a tall sheet's anchors would only be fresh memory.
  std::size_t kept = 0;
  for (std::size_t pos : detail::longest_increasing_subsequence(keys)) anchors[kept++] = anchors[pos];
  anchors.resize(kept);
  return anchors;
}

}  // namespace gridlark
