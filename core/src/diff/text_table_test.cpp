#include "core/src/diff/text_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/src/model/common/string_pool.h"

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

// A borrowed table reads the pool's own texts, and still reads them after
// the pool has grown by far more than it held (new chunks, segments and a
// larger index), as a report written after later interning does.
TEST(TextTable, BorrowedTableReadsThePoolAsItGrows) {
  StringPool pool;
  const std::string long_text(70000, 'l');
  for (const std::string_view text : std::initializer_list<std::string_view>{"Sheet1", "a", {"x\0y", 3}, long_text}) {
    pool.intern(text);
  }
  const TextTable copied(pool.texts(), PoolTexts::Copied);
  const TextTable borrowed(pool.texts(), PoolTexts::Borrowed);
  for (std::uint32_t k = 0; k < 300000; ++k) pool.intern(fmt::format("later text {}", k));
  ASSERT_EQ(borrowed.size(), copied.size());
  EXPECT_EQ(borrowed, copied);
  EXPECT_EQ(borrowed[4], long_text);  // after the empty text, id 0
  EXPECT_EQ(TextTable(pool.texts(), PoolTexts::Borrowed).size(), copied.size() + 300000);
}

}  // namespace
}  // namespace gridlark
