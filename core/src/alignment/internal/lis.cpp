#include "core/src/alignment/internal/lis.h"

#include <algorithm>
#include <functional>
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
  for (std::size_t pos = tails.back(); pos != kNone; pos = predecessor[pos]) chain.push_back(pos);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::vector<std::size_t> earliest_longest_increasing_subsequence(std::span<const std::uint32_t> keys) {
  // Right to left, the length of the longest increasing subsequence that
  // starts at each position (a decreasing one read backwards); then, left to
  // right, the first position that can still start a longest remainder.
  std::vector<std::uint32_t> tails;  // tails[b]: the largest key starting a run of b + 1
  std::vector<std::uint32_t> length_from(keys.size(), 0);
  for (std::size_t pos = keys.size(); pos-- > 0;) {
    const std::uint32_t key = keys[pos];
    // Nearly sorted keys (the usual case) extend the longest run: no search.
    std::size_t b = tails.size();
    if (tails.empty() || tails.back() <= key) {
      b = static_cast<std::size_t>(std::lower_bound(tails.begin(), tails.end(), key, std::greater<>()) - tails.begin());
    }
    length_from[pos] = static_cast<std::uint32_t>(b + 1);
    if (b == tails.size()) {
      tails.push_back(key);
    } else {
      tails[b] = key;
    }
  }
  std::vector<std::size_t> chain;
  chain.reserve(tails.size());
  std::uint32_t need = static_cast<std::uint32_t>(tails.size());
  for (std::size_t pos = 0; pos < keys.size() && need > 0; ++pos) {
    if (length_from[pos] == need && (chain.empty() || keys[pos] > keys[chain.back()])) {
      chain.push_back(pos);
      --need;
    }
  }
  return chain;
}

}  // namespace gridlark::detail
