/*
 * Checks the decoder's output byte for byte across code pages, malformed input and reuse of one
 * decoder, then its handling of output that outgrows the input.
 */
#include "core/src/readers/vba/code_page.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(CodePageDecoder, DecodesByCodePageWithReplacements) {
  struct Case {
    const char* name;
    std::uint16_t code_page;
    std::string bytes;
    std::string text;
  };
  // Literals are split after a hex escape because a following "b" or "e" would be read as another
  // hex digit. The UTF-16 cases give a length, since their zero bytes would otherwise end the
  // string.
  const Case cases[] = {
      {"Latin 1", 1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"byte 1252 leaves unmapped", 1252, "a\x81" "b", "a\xEF\xBF\xBD" "b"},
      {"Shift JIS", 932, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"Shift JIS lead byte cut at the end", 932, "A\x93", "A\xEF\xBF\xBD"},
      {"Cyrillic", 1251, "\xC0\xE1", "\xD0\x90\xD0\xB1"},
      {"UTF-8 with a bad byte", 65001, "x\xFFy", "x\xEF\xBF\xBDy"},
      {"UTF-16LE with an odd last byte", kUtf16LeCodePage, std::string("A\0\xE9\0Z", 5),
       "A\xC3\xA9\xEF\xBF\xBD"},
      {"UTF-16LE lone surrogate", kUtf16LeCodePage, std::string("\x00\xD8" "B\0", 4),
       "\xEF\xBF\xBD" "B"},
      {"unknown code page", 1, "ok\xE9", "ok\xEF\xBF\xBD"},
      {"empty", 1252, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodePageDecoder decoder(c.code_page);
    EXPECT_EQ(decoder.decode(c.bytes), c.text);
    // A second text starts from a clean state.
    EXPECT_EQ(decoder.decode(c.bytes), c.text);
  }
}

TEST(CodePageDecoder, TextsThatGrowOutgrowTheFirstBuffer) {
  // Each byte becomes three: the conversion stops for room several times.
  CodePageDecoder decoder(1252);
  // The size is 100000 * 3 for the euro signs, 3 for the replacement and 3 for "end". The buffer
  // starts at 100004 + 25001 + 16 = 125021 bytes and doubles twice, to 500084.
  const std::string text = decoder.decode(std::string(100000, '\x80') + "\x81" "end");
  ASSERT_EQ(text.size(), 300006u);
  EXPECT_EQ(text.substr(299997), "\xE2\x82\xAC\xEF\xBF\xBD" "end");
}

}  // namespace
}  // namespace gridlark
