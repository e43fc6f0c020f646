#include "core/src/align/alignment/anchor_chain.h"

#include <algorithm>

#include "core/src/align/alignment/internal/lis.h"
#include "core/src/align/grid_view/signature_frequency.h"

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
  const std::vector<std::uint32_t> chain = detail::longest_increasing_subsequence(
      anchors.size(), [&anchors](std::size_t pos) { return anchors[pos].old_index; });
  // The chain keeps anchors in their order, so it is compacted in place: a
  // second list of a tall sheet's anchors would only be fresh memory.
  std::size_t kept = 0;
  for (const std::uint32_t pos : chain) anchors[kept++] = anchors[pos];
  anchors.resize(kept);
  return anchors;
}

std::vector<std::uint32_t> chain_counterparts(std::span<const std::uint32_t> counterparts) {
  return detail::longest_increasing_subsequence(
      counterparts.size(), [counterparts](std::size_t k) { return counterparts[k] != kNoCounterpart; },
      [counterparts](std::size_t k) { return counterparts[k]; });
}

}  // namespace gridlark
