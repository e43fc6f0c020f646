// Scalar pieces shared by the compact and the indented JSON writers. Each is
// formed into caller-provided room (`put_*`, returning the new end) so that a
// writer staging bytes on the stack can place it directly.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark::detail {

// Room each piece needs at most.
inline constexpr std::size_t kA1MaxChars = 1 + 7 + 10 + 1;  // quotes, 7 letters, 10 digits
inline constexpr std::size_t kHex128MaxChars = 34;          // quotes and 32 digits

// `"` + 32 lower-case hex digits, high 64 bits first, + `"` when quoted.
inline char* put_hex128(char* out, u128 value, bool quoted) {
  static constexpr char kHex[] = "0123456789abcdef";
  char* digits = out + (quoted ? 1 : 0);
  for (int digit = 31; digit >= 0; --digit) {
    digits[digit] = kHex[static_cast<unsigned>(value & 0xf)];
    value >>= 4;
  }
  if (!quoted) return out + 32;
  out[0] = '"';
  out[33] = '"';
  return out + 34;
}

// `"`, column letters, 1-based row, `"`.
inline char* put_a1(char* out, std::uint32_t row, std::uint32_t col) {
  *out++ = '"';
  out = put_column_letters(out, col);
  out = std::to_chars(out, out + 10, std::uint64_t{row} + 1).ptr;
  *out++ = '"';
  return out;
}

inline void append_u64(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

inline void append_hex128(std::string& out, u128 value, bool quoted) {
  char text[kHex128MaxChars];
  out.append(text, static_cast<std::size_t>(put_hex128(text, value, quoted) - text));
}

inline void append_a1(std::string& out, std::uint32_t row, std::uint32_t col) {
  char text[kA1MaxChars];
  out.append(text, static_cast<std::size_t>(put_a1(text, row, col) - text));
}

void append_json_string(std::string& out, std::string_view bytes);

}  // namespace gridlark::detail
