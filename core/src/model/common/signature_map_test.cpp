#include "core/src/model/common/signature_map.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

// Keys that differ only in the high half, and the key 0, must survive the
// growth from the smallest table.
TEST(SignatureMap, KeepsEveryEntryThroughGrowth) {
  SignatureMap map;
  for (std::uint32_t k = 0; k < 5000; ++k) {
    const u128 key = make_u128(k, 0);
    EXPECT_TRUE(map.try_emplace(key, k).second);
    EXPECT_FALSE(map.try_emplace(key, k + 1).second);
  }
  EXPECT_EQ(map.size(), 5000u);
  for (std::uint32_t k = 0; k < 5000; ++k) {
    const std::uint32_t* value = map.find(make_u128(k, 0));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, k);
  }
  EXPECT_EQ(map.find(make_u128(0, 1)), nullptr);
  ++map[make_u128(7, 7)];
  ++map[make_u128(7, 7)];
  EXPECT_EQ(*map.find(make_u128(7, 7)), 2u);
  std::size_t visited = 0;
  map.for_each([&](u128, std::uint32_t) { ++visited; });
  EXPECT_EQ(visited, 5001u);
}

}  // namespace
}  // namespace gridlark
