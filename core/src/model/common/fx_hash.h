// The FxHash multiplicative hash: cheap, unseeded and reproducible, for maps
// keyed by small integers or by text keys of the pool.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace gridlark {

inline constexpr std::uint64_t kFxSeed = 0x517cc1b727220a95ULL;

constexpr std::uint64_t fx_step(std::uint64_t h, std::uint64_t word) {
  return (std::rotl(h, 5) ^ word) * kFxSeed;
}

// Hash of a byte string: 8-byte little-endian words, then a 4-, 2- and 1-byte
// tail, then a final 0xff step so that texts of different lengths part ways.
inline std::uint64_t fx_hash_bytes(std::string_view bytes) {
  std::uint64_t h = 0;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = fx_step(h, w);
    p += 8;
    left -= 8;
  }
  if (left >= 4) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    h = fx_step(h, w);
    p += 4;
    left -= 4;
  }
  if (left >= 2) {
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    h = fx_step(h, w);
    p += 2;
    left -= 2;
  }
  if (left >= 1) h = fx_step(h, static_cast<unsigned char>(*p));
  return fx_step(h, 0xff);
}

// Hasher for std:: containers keyed by an integer that is already an FxHash
// key (or a small integer): one more multiplicative step spreads it.
struct FxKeyHash {
  std::size_t operator()(std::uint64_t key) const noexcept {
    return static_cast<std::size_t>(key * kFxSeed);
  }
};

}  // namespace gridlark
