// The fingerprint of a PBIP document or entity text: XXH3-64 with seed 0,
// and 0 for the empty text.
#pragma once

#include <cstdint>
#include <string_view>

#include <xxhash.h>

namespace gridlark {

[[nodiscard]] inline std::uint64_t pbip_text_hash(std::string_view text) {
  return text.empty() ? 0 : XXH3_64bits(text.data(), text.size());
}

}  // namespace gridlark
