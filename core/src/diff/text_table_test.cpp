#include "core/src/diff/text_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark {
namespace {

// Every text comes back as it went in: empty ones (first, between and last),
// an embedded NUL, and a long one.
TEST(TextTable, HoldsEveryTextInOrder) {
  const std::vector<std::string> texts = {"", "Sheet1", "", std::string("a\0b", 3), std::string(70000, 'x'), ""};
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const TextTable table(views);
  ASSERT_EQ(table.size(), texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(table[k], texts[k]) << k;
  EXPECT_TRUE(std::ranges::equal(table, texts));
  EXPECT_EQ(std::ranges::find(table, "Sheet1") - table.begin(), 1);
  EXPECT_EQ(table, TextTable(texts));
  // The same bytes split differently are another table.
  EXPECT_NE(TextTable({"ab", "c"}), TextTable({"a", "bc"}));
  EXPECT_TRUE(TextTable().empty());
}

}  // namespace
}  // namespace gridlark
