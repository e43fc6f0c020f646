// The inline rounding against the full rounding by a decimal scale (the
// one every double took before the short-decimal check was put in front of
// it), bit for bit, over tens of millions of doubles: random bit patterns
// (every exponent, subnormals, NaNs and infinities among them), decimals
// of up to 17 digits as a workbook's text gives them and the doubles next
// to them, where the check's bound is decided, and every edge class.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/model/workbook/cell.h"

namespace gridlark {
namespace {

struct Xorshift {
  std::uint64_t state = 88172645463325252ULL;
  std::uint64_t next() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  }
};

// Counts mismatches and reports the first few, so that a fault shows its
// inputs without flooding the log.
struct Agreement {
  std::uint64_t checked = 0;
  std::uint64_t mismatches = 0;
  void check(double x) {
    for (const double v : {x, -x}) {
      ++checked;
      const auto got = std::bit_cast<std::uint64_t>(round_to_15_significant(v));
      const auto want = std::bit_cast<std::uint64_t>(detail::round_to_15_significant_by_scale(v));
      if (got != want && ++mismatches <= 10) {
        ADD_FAILURE() << std::hexfloat << v << " gives " << std::bit_cast<double>(got)
                      << ", the full rounding " << std::bit_cast<double>(want);
      }
    }
  }
  // x and the doubles up to `steps` units away on either side.
  void check_around(double x, int steps) {
    check(x);
    double below = x, above = x;
    for (int step = 0; step < steps; ++step) {
      below = std::nextafter(below, -HUGE_VAL);
      above = std::nextafter(above, HUGE_VAL);
      check(below);
      check(above);
    }
  }
};

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

TEST(RoundTo15Significant, InlinePathAgreesWithTheFullRounding) {
  Agreement agreement;
  Xorshift random;
  // Any bit pattern.
  for (int k = 0; k < 8'000'000; ++k) agreement.check(std::bit_cast<double>(random.next()));
  // Decimals m / 10^k of 1 to 17 digits, as parsed from text (the quotient
  // of two exact doubles is the nearest double), and their neighbours.
  for (int k = 0; k < 3'000'000; ++k) {
    const std::uint64_t r = random.next();
    const int digits = 1 + static_cast<int>(r % 17);
    const int decimals = static_cast<int>((r >> 8) % 23);
    const std::uint64_t m = random.next() % static_cast<std::uint64_t>(kPowersOfTen[digits]);
    agreement.check_around(static_cast<double>(m) / kPowersOfTen[decimals], 2);
  }
  // Halves at the fifteenth digit, and the full rounding's near-half cases.
  for (int k = 0; k < 1'000'000; ++k) {
    const std::uint64_t r = random.next();
    const double fifteen = 1e14 + static_cast<double>(r % 900'000'000'000'000ULL) + 0.5;
    agreement.check_around(fifteen / kPowersOfTen[(r >> 52) % 23], 1);
  }
  // Powers of ten, short decimals just below them (10^j - 10^-k), powers of
  // two, the check's own bounds, and their neighbours.
  for (int j = -330; j <= 310; ++j) agreement.check_around(std::pow(10.0, j), 4);
  for (int j = -8; j <= 9; ++j) {
    for (int k = 0; k <= 12; ++k) agreement.check_around(std::pow(10.0, j) - std::pow(10.0, -k), 4);
  }
  for (int j = -1074; j <= 1023; ++j) agreement.check_around(std::ldexp(1.0, j), 4);
  for (const double bound : {1e-7, 1e3, 1e8, 0x1p51, 0x1p52, 0x1p53})
    agreement.check_around(bound, 64);
  // Subnormals, the largest doubles, infinities, NaNs of every kind, zeros.
  const double max = std::numeric_limits<double>::max();
  const double min_normal = std::numeric_limits<double>::min();
  const double denorm_min = std::numeric_limits<double>::denorm_min();
  for (const double edge : {denorm_min, min_normal, max, 1e-300, 1e-290, 1e300, 1e-294}) {
    agreement.check_around(edge, 16);
  }
  for (int k = 0; k < 100'000; ++k)
    agreement.check(std::bit_cast<double>(random.next() & 0x000fffffffffffffULL));
  for (const std::uint64_t bits :
       {0x7FF0000000000000ULL, 0x7FF8000000000000ULL, 0x7FF0000000000001ULL, 0x7FFFFFFFFFFFFFFFULL,
        0x7FF4000000000000ULL, 0ULL}) {
    agreement.check(std::bit_cast<double>(bits));
  }
  EXPECT_EQ(agreement.mismatches, 0u) << "of " << agreement.checked;
}

}  // namespace
}  // namespace gridlark
