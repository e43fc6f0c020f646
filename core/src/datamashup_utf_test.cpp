/*
 * Runs the UTF helpers over well-formed, damaged and truncated text. Each UTF-8 row goes through
 * both the validator and the replacing function, so the two are held to the same reading of the
 * bytes.
 */
#include "core/src/datamashup_utf.h"

#include <gtest/gtest.h>

#include "core/src/testing/datamashup_fixture.h"

namespace gridlark::detail {
namespace {

TEST(DatamashupUtf, Utf8ValidityAndReplacement) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string replaced;
  };
  // Some literals are split before a letter because a hex escape takes every hex digit that
  // follows: "\xAF" joined to "b" would be read as one escape.
  const Case cases[] = {
      {"ascii", "Section1", true, "Section1"},
      {"two_three_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"overlong_slash",
       "a\xC0\xAF"
       "b",
       false,
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"overlong_three_byte", "\xE0\x80\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above_max", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // A truncated sequence is one maximal subpart, so one replacement.
      {"truncated_at_end", "x\xE2\x82", false, "x\xEF\xBF\xBD"},
      {"truncated_before_ascii",
       "\xF0\x9F\x98"
       "a",
       false,
       "\xEF\xBF\xBD"
       "a"},
      {"lone_continuation", "\x80", false, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(utf8_replacing_invalid(c.bytes), c.replaced);
  }
}

TEST(DatamashupUtf, Utf16ToUtf8) {
  // The last character lies above U+FFFF, so the round trip needs a surrogate pair in both byte
  // orders.
  const std::string text = "Abfrage \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  for (bool little : {true, false}) {
    SCOPED_TRACE(little);
    EXPECT_EQ(utf16_to_utf8(testing::utf16_of(text, little, false), little), text);
  }
  using namespace std::string_literals;
  // The s suffix keeps the length of the literal; without it the text would end at the leading
  // zero byte.
  EXPECT_EQ(utf16_to_utf8("\x00\xD8"s, true), std::nullopt);          // high alone
  EXPECT_EQ(utf16_to_utf8("\x00\xDC\x41\x00"s, true), std::nullopt);  // low first
  EXPECT_EQ(utf16_to_utf8("\x00\xD8\x41\x00"s, true), std::nullopt);  // high, then 'A'
}

}  // namespace
}  // namespace gridlark::detail
