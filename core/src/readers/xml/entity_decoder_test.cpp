/*
 * Checks decode_entities through two tables, one of inputs with their decoded text and one of
 * inputs with the exact error message. Other code may show these messages as they are, so a change
 * of wording or range has to be made here too.
 */
#include "core/src/readers/xml/entity_decoder.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(EntityDecoder, DecodesPredefinedEntitiesAndCharacterReferences) {
  struct Case {
    const char* raw;
    const char* decoded;
  };
  // "&#0000065;" has exactly seven digits, the most the decimal form takes.
  const Case cases[] = {
      {"plain; text", "plain; text"},
      {"x &amp; y", "x & y"},
      {"&lt;&gt;&apos;&quot;", "<>'\""},
      {"a&#10;b", "a\nb"},
      {"&#x41;", "A"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#xe9;&#233;", "\xC3\xA9\xC3\xA9"},
      {"&#0000065;", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto r = decode_entities(c.raw);
    // ASSERT rather than EXPECT, because *r may be read only when there is a value.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.decoded);
  }
}

TEST(EntityDecoder, RefusesWithTheDecoderMessages) {
  struct Case {
    const char* raw;
    const char* message;
  };
  // In "&a&b;" the second "&" ends the search before the ";" is reached, and the range runs to the
  // end of the input, 0..5.
  const Case cases[] = {
      {"a&nbsp;b", "Error while escaping character at range 2..6: Unrecognized escape symbol: "
                   "\"nbsp\""},
      {"a&b", "Error while escaping character at range 1..3: Cannot find ';' after '&'"},
      {"&a&b;", "Error while escaping character at range 0..5: Cannot find ';' after '&'"},
      {"x&#0;", "Error while escaping character at range 1..4: Null character entity not allowed"},
      {"&#;", "Error while escaping character at range 0..2: Null character entity not allowed"},
      {"&#x;", "Error while escaping character at range 0..3: Null character entity not allowed"},
      {"&#X41;", "'X' is not a valid decimal character"},
      {"&#x4G;", "'G' is not a valid hexadecimal character"},
      {"&#x1234567;", "Cannot convert hexadecimal to utf8"},
      {"&#12345678;", "Cannot convert decimal to utf8"},
      {"&#xD800;", "'55296' is not a valid codepoint"},
      {"&#x110000;", "'1114112' is not a valid codepoint"},
      {"&;", "Error while escaping character at range 1..1: Unrecognized escape symbol: \"\""},
  };
  for (const Case& c : cases) {
    // Names the row in a failure report, since all rows share the same assertions.
    SCOPED_TRACE(c.raw);
    auto r = decode_entities(c.raw);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
}  // namespace gridlark
