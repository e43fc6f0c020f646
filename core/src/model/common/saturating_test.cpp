/*
 * Checks the saturating helpers with 64-bit signed and 32-bit unsigned values at and just past the
 * type's ends, where plain arithmetic would overflow or wrap.
 */
#include "core/src/model/common/saturating.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace gridlark {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(Saturating, SignedFormsStopAtTheEndTheyRunPast) {
  struct Case {
    std::int64_t a, b, sum, product;
  };
  // The products pass the ends narrowly: kMax / 2 + 1 is 2^62, so doubling it gives 2^63, one past
  // kMax, while kMin times -1 reaches the same value from two negatives.
  const Case cases[] = {
      {3, 4, 7, 12},
      {kMax, 1, kMax, kMax},
      {kMax - 1, -5, kMax - 6, kMin},
      {kMin, -1, kMin, kMax},
      {kMin, 1, kMin + 1, kMin},
      {kMax / 2 + 1, 2, kMax / 2 + 3, kMax},
      {-(kMax / 2) - 2, 2, -(kMax / 2), kMin},
      {0, kMin, kMin, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(saturating_mul(c.a, c.b), c.product) << c.a << " * " << c.b;
  }
}

TEST(Saturating, UnsignedFormsStopAtZeroAndTheLargestValue) {
  constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(saturating_add(kTop - 2, 5u), kTop);
  EXPECT_EQ(saturating_sub(2u, 5u), 0u);
  EXPECT_EQ(saturating_mul(kTop / 2, 3u), kTop);
  EXPECT_EQ(saturating_mul(0u, kTop), 0u);
  // The value is 2^32, which a plain cast would turn into 0.
  EXPECT_EQ(saturating_cast<std::uint32_t>(std::uint64_t{kTop} + 1), kTop);
}

}  // namespace
}  // namespace gridlark
