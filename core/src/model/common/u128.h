// 128-bit signatures are plain unsigned __int128 values: the high half of the
// XXH3-128 digest in the upper 64 bits, the low half below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridlark {

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t high64(u128 v) { return static_cast<std::uint64_t>(v >> 64); }
constexpr std::uint64_t low64(u128 v) { return static_cast<std::uint64_t>(v); }
constexpr u128 make_u128(std::uint64_t high, std::uint64_t low) {
  return (static_cast<u128>(high) << 64) | low;
}

// Hasher for maps keyed by signatures; signatures are already uniform hashes.
struct U128Hash {
  std::size_t operator()(u128 v) const noexcept {
    return static_cast<std::size_t>(low64(v) ^ (high64(v) * 0x9e3779b97f4a7c15ULL));
  }
};

}  // namespace gridlark
