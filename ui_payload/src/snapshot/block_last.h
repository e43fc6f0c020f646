// The last index of a block on an axis, kept in range at the axis's far end.
#pragma once

#include <cstdint>
#include <limits>

namespace gridlark {

// The last index of a block of `count` (> 0) indices from `start` on an axis
// of `size` (> 0) indices; start + count - 1 stops at 2^32 - 2.
constexpr std::uint32_t block_last(std::uint32_t start, std::uint32_t count, std::uint32_t size) {
  const std::uint64_t end = std::uint64_t{start} + count - 1;
  const std::uint64_t highest = std::numeric_limits<std::uint32_t>::max() - 1;
  const std::uint64_t capped = end > highest ? highest : end;
  return static_cast<std::uint32_t>(capped < size - 1 ? capped : size - 1);
}

}  // namespace gridlark
