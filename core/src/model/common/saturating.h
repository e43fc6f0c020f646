// Arithmetic that stops at the ends instead of wrapping: counters, sizes,
// index bounds and assignment costs near the type's smallest or largest value
// stay in range, and a limit compared against a saturated sum still holds.
//
// Example:
//   total = saturating_add(total, part_size);  // at most 2^64 - 1
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace gridlark {

template <std::unsigned_integral T>
constexpr T saturating_add(T a, std::type_identity_t<T> b) {
  return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : static_cast<T>(a + b);
}

template <std::unsigned_integral T>
constexpr T saturating_sub(T a, std::type_identity_t<T> b) {
  return a > b ? static_cast<T>(a - b) : T{0};
}

template <std::unsigned_integral T>
constexpr T saturating_mul(T a, std::type_identity_t<T> b) {
  return b != 0 && a > std::numeric_limits<T>::max() / b ? std::numeric_limits<T>::max() : static_cast<T>(a * b);
}

// Signed forms: an overflow gives the end it ran past.
template <std::signed_integral T>
constexpr T saturating_add(T a, std::type_identity_t<T> b) {
  T sum{};
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

template <std::signed_integral T>
constexpr T saturating_mul(T a, std::type_identity_t<T> b) {
  T product{};
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) == (b < 0) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

// `value` in the narrower type `To`, its largest value when it does not fit.
template <std::unsigned_integral To, std::unsigned_integral From>
constexpr To saturating_cast(From value) {
  return value > std::numeric_limits<To>::max() ? std::numeric_limits<To>::max() : static_cast<To>(value);
}

}  // namespace gridlark
