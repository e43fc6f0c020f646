// The primitive writes of the hash feeds: little-endian numbers, texts ended
// by 0xFF (a byte UTF-8 never holds), single bytes and four-byte characters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/src/formula/power_query/m_hash.h"
#include "core/src/model/common/ascii_case.h"

namespace gridlark::detail {

inline void feed_u64(MHasher& hasher, std::uint64_t value) {
  unsigned char bytes[8];
  for (int at = 0; at < 8; ++at) bytes[at] = static_cast<unsigned char>(value >> (8 * at));
  hasher.update(bytes, sizeof bytes);
}

inline void feed_byte(MHasher& hasher, std::uint8_t byte) { hasher.update(&byte, 1); }

inline void feed_text(MHasher& hasher, std::string_view text) {
  hasher.update(text.data(), text.size());
  feed_byte(hasher, 0xFF);
}

// As feed_text of the text with ASCII letters lower-cased, in pieces: names
// of functions and types are often too long to lower-case without an
// allocation, and a tree holds one per call.
inline void feed_lower_text(MHasher& hasher, std::string_view text) {
  char piece[32];
  for (std::size_t at = 0; at < text.size(); at += sizeof piece) {
    const std::size_t length = std::min(sizeof piece, text.size() - at);
    for (std::size_t pos = 0; pos < length; ++pos) piece[pos] = ascii_lower(text[at + pos]);
    hasher.update(piece, length);
  }
  feed_byte(hasher, 0xFF);
}

inline void feed_char(MHasher& hasher, char32_t ch) {
  unsigned char bytes[4];
  for (int at = 0; at < 4; ++at) bytes[at] = static_cast<unsigned char>(ch >> (8 * at));
  hasher.update(bytes, sizeof bytes);
}

}  // namespace gridlark::detail
