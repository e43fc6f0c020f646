#include "core/src/formula/power_query/m_array.h"

#include <gtest/gtest.h>

#include <string>

namespace gridlark {
namespace {

// Counts the live elements, so that an element destroyed twice or never
// shows.
struct Counted {
  explicit Counted(int value_) : value(value_), text(std::to_string(value_) + " and a text past the short-string room") {
    ++live;
  }
  Counted(Counted&& other) noexcept : value(other.value), text(std::move(other.text)) { ++live; }
  Counted& operator=(Counted&&) = delete;
  ~Counted() { --live; }

  int value;
  std::string text;
  static inline int live = 0;
};

TEST(MArray, GrowsMovesAndUsesUpItsElementsOnce) {
  // Enough elements for many pages of storage, whose used-up front goes
  // back to the system while the rest is still read.
  constexpr int kCount = 100000;
  {
    MArray<Counted> grown;
    for (int at = 0; at < kCount; ++at) grown.push_back(Counted(at));
    MArray<Counted> items = std::move(grown);
    EXPECT_TRUE(grown.empty());
    ASSERT_EQ(items.size(), std::size_t{kCount});
    EXPECT_EQ(Counted::live, kCount);
    int expected = 0;
    bool in_order = true;
    items.consume([&](Counted& item) {
      in_order = in_order && item.value == expected && item.text == std::to_string(expected) + " and a text past the short-string room";
      ++expected;
      // Each is destroyed after it is used, not before.
      in_order = in_order && Counted::live == kCount - item.value;
    });
    EXPECT_TRUE(in_order);
    EXPECT_EQ(expected, kCount);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(Counted::live, 0);
    items.push_back(Counted(7));
    EXPECT_EQ(items[0].value, 7);
  }
  EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace gridlark
