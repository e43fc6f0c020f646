#include "core/src/readers/grid_parser/cell_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string_view>

namespace gridlark {
namespace {

// The scanner reads a number cell through plain_decimal_number and falls
// back to parse_number only when it declines, so wherever it answers it
// must give parse_number's bits, and it must answer for the texts number
// cells usually hold.
TEST(PlainDecimalNumber, AnswersAsParseNumberDoesOrDeclines) {
  struct Case {
    std::string_view text;
    bool answers;
  };
  const Case cases[] = {
      {"0", true},
      {"-0", true},
      {"+7", true},
      {"4683.02", true},
      {"-581.1", true},
      {"5.", true},
      {"0.1", true},
      {"0.30000000000000004", false},  // 17 fraction digits: past an exact mantissa
      {"9999999999999999999", true},      // 19 digits, the most that cannot overflow
      {"18446744073709551615", false},    // 20 digits: left to the general reader
      {"99999999999999999999", false},    // past 2^64
      {"9007199254740993.5", false},      // the mantissa reaches 2^53 before the last digit
      {"0.0000000000000000000001", true},  // 22 fraction digits, mantissa still exact
      {"0.00000000000000000000001", false},  // 23 fraction digits
      {"1e5", false},
      {"1.5E-3", false},
      {".5", false},
      {"", false},
      {"-", false},
      {"12a", false},
      {"1.2.3", false},
      {"١٢", false},  // digits of another script are text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double plain = 0;
    const bool answered = plain_decimal_number(c.text, plain);
    EXPECT_EQ(answered, c.answers);
    if (!answered) continue;
    const std::optional<double> general = parse_number(c.text);
    ASSERT_TRUE(general.has_value());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(plain), std::bit_cast<std::uint64_t>(*general));
  }
}

TEST(DecodeEscapedCharacters, DecodesWellFormedEscapesOnly) {
  struct Case {
    std::string_view text;
    std::string_view decoded;
  };
  const Case cases[] = {
      {"a_x000D_b", "a\rb"},
      {"a_x000d_b", "a\rb"},
      {"_x0041__x00e9_", "A\u00e9"},
      {"_x005F__x0041_", "_x0041_"},       // an escaped underscore keeps the escape after it
      {"_x005F_x0041_", "_x0041_"},        // "_x005F_" alone is an underscore
      {"_x005F__x005F__x0041_", "_x005F_A"},
      {"_x0000_", "_x0000_"},              // no character
      {"_xD800_", "_xD800_"},              // a surrogate
      {"_x41_", "_x41_"},                  // too short
      {"_x00411_", "_x00411_"},            // not closed after four digits
      {"_x00G1_", "_x00G1_"},
      {"_X0041_", "_X0041_"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text(c.text);
    decode_escaped_characters(text);
    EXPECT_EQ(text, c.decoded);
  }
}

}  // namespace
}  // namespace gridlark
