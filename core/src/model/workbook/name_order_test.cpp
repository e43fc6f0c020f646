/*
 * Checks the name order on pairs where case folding and byte order disagree, and the lower-casing
 * on text whose mapping depends on context or changes length.
 */
#include "core/src/model/workbook/name_order.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(CompareNamesCi, OrdersByLowerCaseThenBytes) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  };
  // By bytes alone "Banana" would precede "apple", as B is 0x42 and a is 0x61.
  const Case cases[] = {
      {"Sales", "sales", std::strong_ordering::less},
      {"apple", "Banana", std::strong_ordering::less},
      {"same", "same", std::strong_ordering::equal},
      {"Tab", "Table", std::strong_ordering::less},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", std::strong_ordering::less},  // Été < été
      {"\xC3\x89z", "\xC3\xA9" "a", std::strong_ordering::greater},            // Éz > éa
      {"", "a", std::strong_ordering::less},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare_names_ci(c.a, c.b), c.expected);
    // Comparing 0 with an ordering reverses it, so each pair also checks the swapped call.
    EXPECT_EQ(compare_names_ci(c.b, c.a), 0 <=> c.expected);
  }
}

TEST(UnicodeLower, FullDefaultMapping) {
  // Final sigma, and the dotted capital I that lengthens to i + combining dot.
  EXPECT_EQ(unicode_lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
  // Two bytes become three.
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(unicode_lower("MiXeD"), "mixed");
}

}  // namespace
}  // namespace gridlark
