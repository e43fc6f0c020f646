// Floating-point numbers as JSON text: the shortest digits that read back as
// the same double, laid out plainly for decimal exponents -5..15 ("100.0",
// "0.00001234") and in exponent form otherwise ("1e16" compact, "1e+16" in
// the indented documents).
#pragma once

#include <cstddef>

namespace gridlark {

enum class ExponentSign : bool {
  OnlyNegative,  // compact form: 1e16, 1e-6
  Always,        // indented form: 1e+16, 1e-6
};

// Longest text format_json_double writes.
inline constexpr std::size_t kJsonDoubleMaxChars = 32;

// Writes `x` into `out` (at least kJsonDoubleMaxChars bytes) and returns the
// length. `x` must be finite; callers decide what a NaN or infinity becomes.
std::size_t format_json_double(double x, ExponentSign sign, char* out);

}  // namespace gridlark
