#include "core/src/readers/grid_parser/cell_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gridlark {
namespace {

// The scanner reads a number cell through plain_decimal_number, or
// plain_number_to_lt on the text up to its "<", and falls back to
// parse_number only when they decline, so wherever they answer they must
// give parse_number's bits, and they must answer for the texts number cells
// usually hold. The word-wide reads must not see past the "<", whatever
// follows it.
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
      {"7", true},
      {"1234567", true},             // the most digits one word reads with its "<"
      {"12345678", true},
      {"123456789012.5", true},
      {"1.234567", true},            // the "<" past the first word
      {"123.4567", true},
      {"1234567.1234567", true},
      {"12345678.5", true},
      {"1.12345678", true},
      {"-0.5", true},
      {"+4683.02", true},
      {"00012.50", true},
      {"1.2.", false},
      {"5.-", false},
      {"-.5", false},
      {"+-1", false},
  };
  const std::string_view after[] = {"", "123456789012345678901234567890", "5.5<", "\xff\xfe\xba\x8a\x01\x00"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double plain = 0;
    const bool answered = plain_decimal_number(c.text, plain);
    EXPECT_EQ(answered, c.answers);
    for (const std::string_view tail : after) {
      // As the scanner holds it: the text, its "<", and more of the part.
      const std::string held = std::string(c.text) + "</v>" + std::string(tail) + std::string(64, '9');
      double fused = 0;
      const char* const lt = plain_number_to_lt(held.data(), fused);
      EXPECT_EQ(lt != nullptr, c.answers) << "followed by " << tail;
      if (lt == nullptr || !answered) continue;
      EXPECT_EQ(lt - held.data(), static_cast<std::ptrdiff_t>(c.text.size()));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fused), std::bit_cast<std::uint64_t>(plain));
    }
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
