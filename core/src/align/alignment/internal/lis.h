// Longest strictly increasing subsequence by the patience method, shared by
// the anchor chain and the large-gap alignment so that both break ties the
// same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace gridlark::detail {

// Positions (ascending) of a longest subsequence of `keys` whose values
// strictly increase. Ties: the first entry of `tails` whose key is at least
// the new key is replaced (lower bound), so an equal key replaces an entry.
std::vector<std::size_t> longest_increasing_subsequence(std::span<const std::uint32_t> keys);

}  // namespace gridlark::detail
