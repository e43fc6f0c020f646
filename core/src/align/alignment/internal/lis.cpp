/*
 * Finds a longest strictly increasing subsequence by the patience method and returns the positions
 * of its keys, not the keys.
 */
#include "core/src/align/alignment/internal/lis.h"

#include <algorithm>
#include <limits>

namespace gridlark::detail {

std::vector<std::size_t> longest_increasing_subsequence(std::span<const std::uint32_t> keys) {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> tails;
  std::vector<std::size_t> predecessor(keys.size(), kNone);
  for (std::size_t pos = 0; pos < keys.size(); ++pos) {
    const std::uint32_t key = keys[pos];
    // Nearly sorted keys (the usual case) extend the longest tail: no search.
    std::size_t b = tails.size();
    if (tails.empty() || keys[tails.back()] >= key) {
      // An equal key replaces its tail instead of extending it, which keeps chains strict: 3, 1,
      // 2, 2 gives positions 1 and 3.
      auto it = std::lower_bound(tails.begin(), tails.end(), key,
                                 [&](std::size_t tail, std::uint32_t k) { return keys[tail] < k; });
      b = static_cast<std::size_t>(it - tails.begin());
    }
    if (b > 0) predecessor[pos] = tails[b - 1];
    if (b == tails.size()) {
      tails.push_back(pos);
    } else {
      tails[b] = pos;
    }
  }
  std::vector<std::size_t> chain;
  if (tails.empty()) return chain;
  // The tails can belong to different chains, so the links are followed instead: for 2, 3, 1 they
  // hold positions 2 and 1, but the chain is 0, 1.
  for (std::size_t pos = tails.back(); pos != kNone; pos = predecessor[pos]) chain.push_back(pos);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace gridlark::detail
