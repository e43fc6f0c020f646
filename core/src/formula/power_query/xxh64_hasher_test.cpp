// The hasher holds short feeds back and hashes them at once, and streams
// longer ones: either way the digest is XXH64 of all the bytes fed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/formula/power_query/m_hash.h"

namespace gridlark {
namespace {

TEST(Xxh64Hasher, AnySplitOfTheBytesGivesTheirOneShotDigest) {
  std::string bytes;
  for (int at = 0; at < 300; ++at) bytes += static_cast<char>(at * 7 + 1);
  // Piece lengths, fed in order; the bytes fed are a prefix of `bytes`.
  const std::vector<std::vector<std::size_t>> splits = {
      {}, {0}, {1}, {63}, {64}, {65}, {63, 1}, {64, 0, 1}, {60, 8}, {8, 8, 8, 8, 8, 8, 8, 8, 8}, {1, 200, 1}, {300},
  };
  for (const auto& split : splits) {
    Xxh64Hasher hasher;
    std::size_t fed = 0;
    for (std::size_t length : split) {
      hasher.update(bytes.data() + fed, length);
      fed += length;
    }
    SCOPED_TRACE(fed);
    EXPECT_EQ(hasher.digest(), XXH64(bytes.data(), fed, 0));
  }
}

}  // namespace
}  // namespace gridlark
