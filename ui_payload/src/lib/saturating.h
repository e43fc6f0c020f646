// Unsigned 32-bit index arithmetic that stops at the ends instead of
// wrapping: rectangle bounds near 0 or near the largest index stay in range.
#pragma once

#include <cstdint>
#include <limits>

namespace gridlark {

inline constexpr std::uint32_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint32_t sat_sub(std::uint32_t x, std::uint32_t y) { return x > y ? x - y : 0; }

constexpr std::uint32_t sat_add(std::uint32_t x, std::uint32_t y) {
  return x > kMaxIndex - y ? kMaxIndex : x + y;
}

// The last index of a block of `count` (> 0) indices from `start` on an axis
// of `size` (> 0) indices; start + count - 1 stops at kMaxIndex - 1.
constexpr std::uint32_t block_last(std::uint32_t start, std::uint32_t count, std::uint32_t size) {
  const std::uint64_t end = std::uint64_t{start} + count - 1;
  const std::uint64_t capped = end > kMaxIndex - 1 ? kMaxIndex - 1 : end;
  return static_cast<std::uint32_t>(capped < size - 1 ? capped : size - 1);
}

}  // namespace gridlark
