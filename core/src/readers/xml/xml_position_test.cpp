#include "core/src/readers/xml/xml_position.h"

#include <gtest/gtest.h>

#include "core/src/model/common/utf8.h"

namespace gridlark {
namespace {

TEST(XmlPosition, CountsLinesByLineFeedAndColumnsInBytes) {
  struct Case {
    const char* bytes;
    std::size_t offset;
    LineColumn at;
  };
  const Case cases[] = {
      {"ab\ncd", 0, {1, 1}},
      {"ab\ncd", 4, {2, 2}},
      {"ab\ncd", 3, {2, 1}},
      {"ab\r\ncd", 2, {1, 3}},           // the CR is the last column of its line
      {"ab\n", 99, {2, 1}},              // past the end: placed at the end
      {"\xC3\xA9x", 2, {1, 3}},          // a two-byte character is two columns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(line_column_at(c.bytes, c.offset), c.at);
  }
}

TEST(Utf8, DescribesTheFirstInvalidSequence) {
  EXPECT_EQ(utf8_error("ok \xC3\xA9"), std::nullopt);
  EXPECT_EQ(utf8_error("ab\xFF"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(utf8_error("a\xE2\x82x"), "invalid utf-8 sequence of 2 bytes from index 1");
  EXPECT_EQ(utf8_error("a\xE2\x82"), "incomplete utf-8 byte sequence from index 1");
  EXPECT_EQ(utf8_error("\xED\xA0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(utf8_lossy("a\xFF\xE2\x82z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace gridlark
