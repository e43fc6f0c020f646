/*
 * Checks the text that format_json_double writes for finite doubles. One table pins the exact
 * spelling under both exponent-sign modes, and a sweep over magnitudes parses the output back and
 * requires the identical double. Both go through one helper that supplies the stack buffer.
 */
#include "core/src/output/json/json_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace gridlark {
namespace {

// The formatter returns a length, and that length alone bounds the string, so nothing here relies
// on a terminator in buf.
std::string text(double x, ExponentSign sign) {
  char buf[kJsonDoubleMaxChars];
  return std::string(buf, format_json_double(x, sign, buf));
}

TEST(JsonNumber, Layouts) {
  struct Case {
    double value;
    const char* compact;
    const char* indented;
  };
  // The rows sit on both sides of each layout switch: 1e15 is written out but 1e16 takes an
  // exponent, and 0.00001 is written out but 0.000001 becomes 1e-6.
  const Case cases[] = {
      {1.0, "1.0", "1.0"},
      {-0.0, "-0.0", "-0.0"},
      {0.0, "0.0", "0.0"},
      {0.1, "0.1", "0.1"},
      {123456.789, "123456.789", "123456.789"},
      {12.25, "12.25", "12.25"},
      {100.0, "100.0", "100.0"},
      {-2.5, "-2.5", "-2.5"},
      {1e15, "1000000000000000.0", "1000000000000000.0"},
      {1e16, "1e16", "1e+16"},
      {1.2345678901234568e20, "1.2345678901234568e20", "1.2345678901234568e+20"},
      {1.5e300, "1.5e300", "1.5e+300"},
      {0.5, "0.5", "0.5"},
      {0.00001, "0.00001", "0.00001"},
      {0.00001234, "0.00001234", "0.00001234"},
      {0.000001, "1e-6", "1e-6"},
      {5e-324, "5e-324", "5e-324"},
      {-1.7976931348623157e308, "-1.7976931348623157e308", "-1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992.0", "9007199254740992.0"},  // 2^53 + 1 rounds to 2^53
      {123456789012345.6, "123456789012345.6", "123456789012345.6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compact);
    EXPECT_EQ(text(c.value, ExponentSign::OnlyNegative), c.compact);
    EXPECT_EQ(text(c.value, ExponentSign::Always), c.indented);
  }
}

TEST(JsonNumber, ReadsBackExactly) {
  // Shortest digits must still round-trip; sample a spread of magnitudes.
  double x = 1.0 / 3.0;
  for (int step = 0; step < 2000; ++step) {
    // The reciprocal covers small magnitudes while x grows past 1e270.
    for (double value : {x, -x, 1.0 / x}) {
      const std::string s = text(value, ExponentSign::Always);
      EXPECT_EQ(std::stod(s), value) << s;
    }
    x *= 1.37;
    if (!std::isfinite(1.0 / x) || !std::isfinite(x)) break;
  }
}

}  // namespace
}  // namespace gridlark
