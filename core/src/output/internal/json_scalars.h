// Scalar pieces shared by the compact and the indented JSON writers, formed
// in small stack buffers and appended in one piece.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/common/u128.h"

namespace gridlark::detail {

inline void append_u64(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// `"` + 32 hex digits + `"` when quoted.
inline void append_hex128(std::string& out, u128 value, bool quoted) {
  static constexpr char kHex[] = "0123456789abcdef";
  char text[34];
  char* digits = text + 1;
  for (int digit = 31; digit >= 0; --digit) {
    digits[digit] = kHex[static_cast<unsigned>(value & 0xf)];
    value >>= 4;
  }
  if (quoted) {
    text[0] = '"';
    text[33] = '"';
    out.append(text, 34);
  } else {
    out.append(digits, 32);
  }
}

// `"`, column letters, 1-based row, `"`.
inline void append_a1(std::string& out, std::uint32_t row, std::uint32_t col) {
  char text[1 + 7 + 10 + 1];
  char letters[7];
  int letter_count = 0;
  std::uint64_t c = col;
  for (;;) {
    letters[letter_count++] = static_cast<char>('A' + c % 26);
    if (c < 26) break;
    c = c / 26 - 1;
  }
  char* pos = text;
  *pos++ = '"';
  while (letter_count > 0) *pos++ = letters[--letter_count];
  pos = std::to_chars(pos, text + sizeof text, std::uint64_t{row} + 1).ptr;
  *pos++ = '"';
  out.append(text, static_cast<std::size_t>(pos - text));
}

void append_json_string(std::string& out, std::string_view bytes);

}  // namespace gridlark::detail
