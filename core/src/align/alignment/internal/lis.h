// Longest strictly increasing subsequence by the patience method, shared by
// the anchor chain and the large-gap alignment so that both break ties the
// same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/src/model/common/check.h"
#include "core/src/model/common/large_array.h"

namespace gridlark::detail {

// Positions (ascending) of a longest subsequence of the keys `key_at(pos)`
// of the positions `pos` below `count` (fewer than 2^32) where
// `has_key(pos)`, whose values strictly increase. Ties: the first entry of
// `tails` whose key is at least the new key is replaced (lower bound), so an
// equal key replaces an entry. The keys are read where they stand (an
// anchor's old index, a new record's counterpart), not copied out first.
template <class HasKey, class KeyAt>
std::vector<std::uint32_t> longest_increasing_subsequence(std::size_t count, HasKey has_key, KeyAt key_at) {
  GL_CHECK(count < std::numeric_limits<std::uint32_t>::max(), "key positions fit 32 bits");
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // Sized once for the longest chain: on a tall sheet nearly every anchor
  // extends it, and a growing list would copy itself into fresh memory
  // again and again.
  LargeArray<std::uint32_t> tails = LargeArray<std::uint32_t>::unwritten(count);
  // Written at the positions that have a key, and read only there.
  LargeArray<std::uint32_t> predecessor = LargeArray<std::uint32_t>::unwritten(count);
  std::uint32_t* const tails_begin = tails.data();
  std::size_t tail_count = 0;
  for (std::size_t pos = 0; pos < count; ++pos) {
    if (!has_key(pos)) continue;
    const std::uint32_t key = key_at(pos);
    // Nearly sorted keys (the usual case) extend the longest tail: no search.
    std::size_t b = tail_count;
    if (tail_count == 0 || key_at(tails[tail_count - 1]) >= key) {
      const std::uint32_t* it =
          std::lower_bound(tails_begin, tails_begin + tail_count, key,
                           [&](std::uint32_t tail, std::uint32_t k) { return key_at(tail) < k; });
      b = static_cast<std::size_t>(it - tails_begin);
    }
    predecessor[pos] = b > 0 ? tails[b - 1] : kNone;
    tails[b] = static_cast<std::uint32_t>(pos);
    if (b == tail_count) ++tail_count;
  }
  std::vector<std::uint32_t> chain(tail_count);
  std::uint32_t pos = tail_count == 0 ? kNone : tails[tail_count - 1];
  for (std::size_t k = tail_count; k-- > 0; pos = predecessor[pos]) chain[k] = pos;
  return chain;
}

template <class KeyAt>
std::vector<std::uint32_t> longest_increasing_subsequence(std::size_t count, KeyAt key_at) {
  return longest_increasing_subsequence(count, [](std::size_t) { return true; }, key_at);
}

inline std::vector<std::uint32_t> longest_increasing_subsequence(std::span<const std::uint32_t> keys) {
  return longest_increasing_subsequence(keys.size(), [keys](std::size_t pos) { return keys[pos]; });
}

}  // namespace gridlark::detail
