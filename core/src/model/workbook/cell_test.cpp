/*
 * Pins down when two cell values count as equal, how numbers are rounded to fifteen significant
 * digits, how a cell stores its parts, and how addresses are spelled. The rounding tests compare
 * round_to_15_significant with slower reference rules written here on log10 and pow, over samples
 * crowded around powers of ten plus a pseudorandom stream. That stream starts from a fixed seed,
 * so a failing sample comes back on the next run.
 */
#include "core/src/model/workbook/cell.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace gridlark {
namespace {

CellValue num(double x) { return CellValue::of_number(x); }

TEST(CellValuesEqual, NumbersAgreeToFifteenDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    double a, b;
    bool equal;
  };
  // The sum 0.1 + 0.2 is 0.30000000000000004 and rounds to 0.3, so that pair is equal. For 1e-300
  // the scale would be 10^314, past the range of a double, so such numbers are compared unrounded
  // and 1e-300 differs from 2e-300. The largest double would round up to 1.79769313486232e308,
  // which overflows, so it keeps its own value instead of becoming infinity.
  const Case cases[] = {
      {"sum_of_tenths", 0.1 + 0.2, 0.3, true},
      {"one_ulp_above_one", 1.0000000000000002, 1.0, true},
      {"two_thirds", 2.0 / 3.0, 0.666666666666667, true},
      {"fifteenth_digit_differs", 1.0, 1.00000000000001, false},
      {"signed_zeros", -0.0, 0.0, true},
      {"nans", nan, -nan, true},
      {"nan_and_zero", nan, 0.0, false},
      {"zero_and_tiny", 0.0, 1e-20, false},
      {"tiny_numbers_keep_their_bits", 1e-300, 2e-300, false},
      {"tiny_number_equals_itself", 1e-300, 1e-300, true},
      {"infinities_of_both_signs", inf, -inf, false},
      {"infinity_equals_itself", inf, inf, true},
      {"largest_double_stays_finite", max, inf, false},
      {"negative_rounding", -1234.5678901234567, -1234.56789012346, true},
      // 17 digits as one application writes them against the 15 another
      // writes: the scaled product's double lands on a half the digits do
      // not reach.
      {"seventeen_digits_against_fifteen", 59.042314335060446, 59.0423143350604, true},
      {"seventeen_digits_against_fifteen_below_one", 0.15693693992462449, 0.156936939924624, true},
      {"negative_seventeen_digits", -59.042314335060446, -59.0423143350604, true},
      {"seventeen_digits_unlike_the_next_fifteen", 59.042314335060446, 59.0423143350605, false},
      // Sixteen digits ending in 5 round up though the double lies below.
      {"sixteenth_digit_five_rounds_away", 0.9508196721311475, 0.950819672131148, true},
      {"sixteenth_digit_five_not_down", 0.9508196721311475, 0.950819672131147, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cell_values_equal(num(c.a), num(c.b)), c.equal);
    // Equality must not depend on the order of its arguments, so each pair is also tried swapped.
    EXPECT_EQ(cell_values_equal(num(c.b), num(c.a)), c.equal);
  }
}

// The payloads are chosen to coincide, such as text 3 against error 3, so only the kind can tell
// the values apart.
TEST(CellValuesEqual, DifferentKindsNeverMatch) {
  EXPECT_FALSE(cell_values_equal(num(1), CellValue::of_text(1)));
  EXPECT_FALSE(cell_values_equal(CellValue::blank(), CellValue::of_text(0)));
  EXPECT_FALSE(cell_values_equal(CellValue::of_bool(true), num(1)));
  EXPECT_FALSE(cell_values_equal(CellValue::of_text(3), CellValue::of_error(3)));
  EXPECT_TRUE(cell_values_equal(CellValue::blank(), CellValue::blank()));
  EXPECT_TRUE(cell_values_equal(CellValue::of_bool(false), CellValue::of_bool(false)));
  EXPECT_FALSE(cell_values_equal(CellValue::of_bool(false), CellValue::of_bool(true)));
}

TEST(RoundTo15Significant, CanonicalFormsAndFiniteRange) {
  // Comparing bits is what shows the canonical form here: a NaN never equals itself with ==, and
  // -0.0 == 0.0 would hide a kept sign.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(round_to_15_significant(std::nan(""))),
            0x7FF8000000000000ULL);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(round_to_15_significant(-0.0)), 0u);
  const double max = std::numeric_limits<double>::max();
  EXPECT_TRUE(std::isfinite(round_to_15_significant(max)));
  EXPECT_EQ(round_to_15_significant(1e-300), 1e-300);
  EXPECT_EQ(round_to_15_significant(0.1 + 0.2), 0.3);
}

// Integers take a shortcut past the logarithm; it must give what the general
// rule gives, near every power of ten above all.
TEST(RoundTo15Significant, IntegerShortcutAgreesWithGeneralRule) {
  // Scales x so that its fifteen leading digits stand before the point, rounds, and scales back.
  // For 123, e is 2 and s is 10^12, so 1.23e14 is what gets rounded.
  auto general = [](double x) {
    const double e = std::floor(std::log10(std::fabs(x)));
    const double s = std::pow(10.0, 14.0 - e);
    return std::round(x * s) / s;
  };
  std::vector<double> samples;
  double power = 1;
  for (int k = 0; k <= 14; ++k, power *= 10) {
    // Three steps to either side of each power catch a digit count that is off by one, as between
    // 999 and 1000.
    for (double d = -3; d <= 3; ++d) samples.push_back(power + d);
  }
  std::uint64_t state = 88172645463325252ULL;
  for (int k = 0; k < 2000; ++k) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    samples.push_back(static_cast<double>(state % 100000000000000ULL));
  }
  for (double x : samples) {
    // Zero has no logarithm, and the samples around 10^14 reach past the range compared here,
    // which ends below it.
    if (x == 0 || std::fabs(x) >= 1e14) continue;
    EXPECT_EQ(round_to_15_significant(x), general(x)) << x;
    EXPECT_EQ(round_to_15_significant(-x), general(-x)) << -x;
  }
}

// Non-integers take the decimal exponent from the bits and the scale from a
// table; both must give what the library's log10 and pow give, at and next
// to every power of ten above all. The rounded digits are those of the
// number's shortest decimal form, which the rounding reads only near a half.
TEST(RoundTo15Significant, TableScaleAgreesWithTheLibrary) {
  // The reference rule. It returns x unchanged where scaling is impossible or needless, and
  // otherwise rounds by decimal digits, because the product x * s is itself rounded and can land
  // on a half that the digits do not reach.
  auto library = [](double x) {
    // Integers below 10^14 have at most fourteen digits, so there is nothing to round.
    if (std::fabs(x) < 1e14 && x == std::trunc(x)) return x;
    const double e = std::floor(std::log10(std::fabs(x)));
    const double s = std::pow(10.0, 14.0 - e);
    // The scale overflows to infinity for numbers below about 1e-294, and it is 0 when x is
    // infinite, since the exponent is then infinite too.
    if (!std::isfinite(s) || s == 0.0) return x;
    const double scaled = x * s;
    if (!std::isfinite(scaled)) return x;
    double rounded = std::round(scaled);
    // The shortest decimal form, as "d.ddd...e±x", rounded at its fifteenth
    // digit when its exponent is e.
    char buffer[40];
    // to_chars writes no terminating null, so the string is built from the range up to the
    // returned pointer.
    const std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x),
                                                 std::chars_format::scientific).ptr);
    std::string digits;
    for (char c : text.substr(0, text.find('e'))) {
      if (c != '.') digits += c;
    }
    // Just below a power of ten, log10 can round up to the next integer. The digits would then
    // belong to another scale, so the result of std::round stands.
    if (std::stoi(text.substr(text.find('e') + 1)) == static_cast<int>(e)) {
      // Short forms are padded with zeros so that a sixteenth digit always exists. For
      // 0.9508196721311475 the first fifteen digits are 950819672131147 and the sixteenth is 5,
      // giving 950819672131148.
      digits.resize(16, '0');
      const double fifteen = std::stod(digits.substr(0, 15)) + (digits[15] >= '5' ? 1 : 0);
      // The digits were taken from the absolute value, so the sign is put back here.
      rounded = std::copysign(fifteen, x);
    }
    const double r = rounded / s;
    return std::isfinite(r) ? r : x;
  };
  std::vector<double> samples;
  // The powers run from the subnormal range to the top of the finite one. At 10^308 the factor
  // 9.999999999 overflows, which puts infinity among the samples, and stepping down from 10^-323
  // reaches zero, which the loop below skips.
  for (int k = -323; k <= 308; ++k) {
    const double p = std::pow(10.0, k);
    double below = p, above = p;
    for (int step = 0; step < 4; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, HUGE_VAL);
      samples.insert(samples.end(), {below, above});
    }
    samples.insert(samples.end(), {p, p * (1 + 1e-9), p * (1 - 1e-9), p * 1.5, p * 9.999999999});
  }
  std::uint64_t state = 88172645463325252ULL;
  for (int k = 0; k < 200000; ++k) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    // Random bits spread the samples over the whole exponent range, which random decimal values
    // would not; NaNs and infinities are dropped.
    const double bits = std::bit_cast<double>(state);
    if (std::isfinite(bits)) samples.push_back(bits);
    samples.push_back(static_cast<double>(state % 100000000) / 1000.0);
    // Exact halves at the fifteenth digit, where the rounding direction shows.
    samples.push_back(1e14 + static_cast<double>(state % 800000000000000) + 0.5);
  }
  samples.insert(samples.end(), {0.5, 1.5, 2.5, 0.49999999999999994, 4503599627370495.5, 4503599627370497.0});
  for (double x : samples) {
    if (x == 0) continue;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(round_to_15_significant(x)),
              std::bit_cast<std::uint64_t>(library(x))) << x;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(round_to_15_significant(-x)),
              std::bit_cast<std::uint64_t>(library(-x))) << -x;
  }
}

// A formula without a value is neither empty nor equal to the same formula with a blank value.
// Equality of cells takes numbers to fifteen digits but formula ids exactly.
TEST(Cell, AbsentValueDiffersFromBlank) {
  const Cell formula_only(std::nullopt, StringId{7});
  const Cell formula_blank(CellValue::blank(), StringId{7});
  EXPECT_FALSE(formula_only == formula_blank);
  EXPECT_FALSE(formula_only.is_empty());
  EXPECT_TRUE(Cell().is_empty());
  EXPECT_TRUE(Cell(num(0.3), std::nullopt) == Cell(num(0.1 + 0.2), std::nullopt));
  EXPECT_FALSE(Cell(num(1), StringId{2}) == Cell(num(1), StringId{3}));
  EXPECT_EQ(Cell(CellValue::of_error(5), std::nullopt).value()->kind, ValueKind::Error);
}

// A cell packs its value and formula into two words: every kind, the
// largest ids and a replaced value must come back out as they went in.
TEST(Cell, EveryPartComesBackOut) {
  // The largest id and id 0 must both stay distinct from having no formula at all.
  constexpr StringId kLast = 0xffffffffu;
  const std::optional<CellValue> values[] = {std::nullopt,         CellValue::blank(),
                                             num(-0.0),            num(1e308),
                                             CellValue::of_text(kLast), CellValue::of_error(0),
                                             CellValue::of_bool(true), CellValue::of_bool(false)};
  const std::optional<StringId> formulas[] = {std::nullopt, StringId{0}, kLast};
  for (const auto& value : values) {
    for (const auto& formula : formulas) {
      const Cell cell(value, formula);
      EXPECT_EQ(cell.formula(), formula);
      EXPECT_EQ(cell.has_value(), value.has_value());
      EXPECT_EQ(cell.is_empty(), !value && !formula);
      if (value) {
        ASSERT_TRUE(cell.value());
        EXPECT_EQ(cell.value()->kind, value->kind);
        EXPECT_TRUE(cell_values_equal(*cell.value(), *value));
      }
      Cell cleared = cell;
      // Removing the value must leave the formula's part of the packed words alone.
      cleared.set_value(std::nullopt);
      EXPECT_FALSE(cleared.has_value());
      EXPECT_EQ(cleared.formula(), formula);
    }
  }
  std::vector<StringId> to(8);
  // The map reverses the ids, so text 2 becomes 5 and formula 6 becomes 1. The number 3 has to
  // stay 3, although 3 is also a valid index into the map.
  for (StringId id = 0; id < to.size(); ++id) to[id] = 7 - id;
  Cell text(CellValue::of_text(2), StringId{6});
  text.remap_string_ids(to);
  EXPECT_EQ(text.value()->id, 5u);
  EXPECT_EQ(text.formula(), StringId{1});
  Cell number(num(3), std::nullopt);
  number.remap_string_ids(to);
  EXPECT_EQ(number.value()->number, 3.0);
}

TEST(FormatA1Address, ColumnLettersAndRows) {
  struct Case {
    std::uint32_t row, col;
    const char* text;
  };
  // Rows and columns count from 0. Column letters have no zero digit, so 25 is Z, 26 is AA, and
  // 702, after 26 single letters and 676 pairs, is AAA. The last row shows that adding 1 must not
  // wrap at 32 bits.
  const Case cases[] = {{0, 0, "A1"},     {0, 25, "Z1"},        {0, 26, "AA1"},
                        {0, 701, "ZZ1"},  {0, 702, "AAA1"},     {9, 27, "AB10"},
                        {1048575, 16383, "XFD1048576"}, {4294967295u, 0, "A4294967296"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_a1_address(c.row, c.col), c.text);
  }
}

}  // namespace
}  // namespace gridlark
