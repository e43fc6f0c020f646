/*
 * Formats a finite double by taking the digits and exponent from `std::to_chars` and laying them
 * out again as a whole number with ".0", a plain fraction or exponent form, depending on the
 * exponent.
 */
#include "core/src/output/json/json_number.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/src/model/common/check.h"

namespace gridlark {

std::size_t format_json_double(double x, ExponentSign sign, char* out) {
  GL_CHECK(std::isfinite(x), "non-finite number given to the JSON number layout");
  char* pos = out;
  // `signbit` also catches negative zero, which `x < 0` would miss, so it becomes "-0.0".
  if (std::signbit(x)) {
    *pos++ = '-';
    x = -x;
  }
  if (x == 0.0) {
    std::memcpy(pos, "0.0", 3);
    return static_cast<std::size_t>(pos - out) + 3;
  }

  // Shortest round-trip digits in scientific form, "d.ddde[+-]xx".
  char sci[32];
  const auto [sci_end, ec] = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  GL_CHECK(ec == std::errc{}, "to_chars failed on a finite double");
  // Shortest round-trip output has at most 17 digits.
  char digits[20];
  int digit_count = 0;
  const char* p = sci;
  for (; p < sci_end && *p != 'e'; ++p) {
    if (*p != '.') digits[digit_count++] = *p;
  }
  int exponent = 0;
  // `from_chars` accepts a minus sign but not a plus, so the plus is skipped.
  std::from_chars(p + 1 + (p[1] == '+'), sci_end, exponent);
  while (digit_count > 1 && digits[digit_count - 1] == '0') --digit_count;

  if (exponent >= 0 && exponent <= 15) {
    // For 1234.5 the digits are 12345 and the exponent 3, so four go before the point; 100.0 has
    // the single digit 1 and is padded with two zeros.
    const int whole = exponent + 1;
    if (digit_count <= whole) {
      std::memcpy(pos, digits, digit_count);
      pos += digit_count;
      std::memset(pos, '0', whole - digit_count);
      pos += whole - digit_count;
      std::memcpy(pos, ".0", 2);
      pos += 2;
    } else {
      std::memcpy(pos, digits, whole);
      pos += whole;
      *pos++ = '.';
      std::memcpy(pos, digits + whole, digit_count - whole);
      pos += digit_count - whole;
    }
  } else if (exponent >= -5 && exponent <= -1) {
    *pos++ = '0';
    *pos++ = '.';
    // 0.00001234 has exponent -5, giving four zeros between the point and 1234.
    std::memset(pos, '0', -exponent - 1);
    pos += -exponent - 1;
    std::memcpy(pos, digits, digit_count);
    pos += digit_count;
  } else {
    *pos++ = digits[0];
    if (digit_count > 1) {
      *pos++ = '.';
      std::memcpy(pos, digits + 1, digit_count - 1);
      pos += digit_count - 1;
    }
    *pos++ = 'e';
    if (exponent < 0) {
      *pos++ = '-';
    } else if (sign == ExponentSign::Always) {
      *pos++ = '+';
    }
    // Written from the integer, the exponent loses the leading zero of `to_chars`: "1e-06" becomes
    // "1e-6".
    pos = std::to_chars(pos, out + kJsonDoubleMaxChars, exponent < 0 ? -exponent : exponent).ptr;
  }
  return static_cast<std::size_t>(pos - out);
}

}  // namespace gridlark
