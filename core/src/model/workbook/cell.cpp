#include "core/src/model/workbook/cell.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace gridlark {
namespace {

constexpr std::uint64_t kQuietNan = 0x7FF8000000000000ULL;

std::int32_t saturate_to_i32(double e) {
  if (std::isnan(e)) return 0;
  if (e <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (e >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(e);
}

// floor(log10(a)) and pow(10, j) without the library calls where that is
// certain to give the same answers. Powers come from a table of pow's own
// results. The exponent is read off the bits: a in [2^E, 2^(E+1)) has
// floor(log10(a)) k or k + 1 with k = floor(E log10 2), and with a clear
// margin from 10^k and 10^(k+1) log10 (off by a few units in the last place
// at most) cannot round across an integer. Anything nearer a power of ten, or
// outside the normal range, asks the library as before.
class DecimalScale {
 public:
  static const DecimalScale& get() {
    static const DecimalScale table;
    return table;
  }

  // The exponent read off the bits alone, when its margins decide it.
  // Normal magnitudes whose k lies within the table (see below) only.
  std::optional<std::int32_t> exponent_by_bits(double a) const {
    const auto biased = static_cast<std::int32_t>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7ff);
    const std::int32_t binary = biased - 1023;
    // floor(binary * log10 2) by a fixed-point product, exact over this range.
    const std::int32_t k = (binary * 78913) >> 18;
    if (a >= above_[k - kMinPower] && a <= below_[k + 1 - kMinPower]) return k;
    return std::nullopt;
  }

  std::int32_t exponent(double a) const {
    const auto biased = static_cast<std::int32_t>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7ff);
    if (biased > 0 && biased < 0x7ff) {
      const std::int32_t binary = biased - 1023;
      const std::int32_t k = (binary * 78913) >> 18;
      if (k - 1 >= kMinPower && k + 1 <= kMaxPower && a >= above_[k - kMinPower] && a <= below_[k + 1 - kMinPower]) {
        return k;
      }
    }
    return saturate_to_i32(std::floor(std::log10(a)));
  }

  double power(std::int32_t j) const {
    if (j >= kMinPower && j <= kMaxPower) return powers_[j - kMinPower];
    return std::pow(10.0, static_cast<double>(j));
  }

 private:
  static constexpr std::int32_t kMinPower = -307;  // 10^j normal throughout
  static constexpr std::int32_t kMaxPower = 308;
  static constexpr double kMargin = 1e-9;

  // Out of line: the rounding's fast path inlines get(), and its one call
  // then costs no saved registers.
  [[gnu::noinline]] DecimalScale() {
    for (std::int32_t j = kMinPower; j <= kMaxPower; ++j) {
      const double p = std::pow(10.0, static_cast<double>(j));
      powers_[j - kMinPower] = p;
      above_[j - kMinPower] = p * (1 + kMargin);
      below_[j - kMinPower] = p * (1 - kMargin);
    }
  }

  double powers_[kMaxPower - kMinPower + 1];
  double above_[kMaxPower - kMinPower + 1];  // 10^j and its margins
  double below_[kMaxPower - kMinPower + 1];
};

// std::trunc by a conversion to a 64-bit integer and back, exact below 2^63
// in magnitude: without SSE4.1 std::trunc is a long sequence.
double truncate_below_2_63(double x) {
  return std::copysign(static_cast<double>(static_cast<std::int64_t>(x)), x);  // -0.5 gives -0.0
}
double truncate(double x) { return std::fabs(x) < 0x1p63 ? truncate_below_2_63(x) : std::trunc(x); }

// std::round (halves away from zero) without its library call, which is most
// of the rounding's cost: adding the largest double below one half, with the
// sign of x, and truncating is exact for every finite double.
double half_away(double x) { return x + std::copysign(0.49999999999999994, x); }
double round_half_away(double x) { return truncate(half_away(x)); }

// The fifteen-digit integer of x: its shortest decimal form (the digits that
// read back as x, which is what a workbook stores) rounded to 15 significant
// digits, halves away from zero, as a multiple of 10^(e - 14); none when that
// form's decimal exponent is not e.
std::optional<double> shortest_decimal_rounded(double x, std::int32_t e) {
  char text[40];
  const auto [end, failed] = std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::scientific);
  if (failed != std::errc()) return std::nullopt;
  std::uint64_t digits = 0;
  int count = 0, next = 0;
  const char* p = text;
  for (; p != end && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (count < 15) digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    if (count == 15) next = *p - '0';
    ++count;
  }
  if (p == end) return std::nullopt;
  ++p;
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  std::int32_t exponent = 0;
  if (std::from_chars(p, end, exponent).ec != std::errc()) return std::nullopt;
  if ((negative ? -exponent : exponent) != e) return std::nullopt;
  for (; count < 15; ++count) digits *= 10;
  if (next >= 5) ++digits;
  return std::copysign(static_cast<double>(digits), x);
}

// The product's double, within a few units in its last place of a half, does
// not say which way the number's digits round: 59.042314335060446 * 1e13 is
// 590423143350604.46 but its double is ...604.5, and 0.9508196721311475 *
// 1e15 is just below ...147.5; a workbook holds the first as 59.0423143350604
// when written to 15 digits, the second as 0.950819672131148. There the
// shortest decimal form decides. Gives the rounded number, `rounded` / s when
// that form does not decide. Out of line, and called last: the rounding's
// fast path then needs no saved registers.
[[gnu::noinline]] double round_near_half(double x, std::int32_t e, double s, double rounded) {
  return shortest_decimal_rounded(x, e).value_or(rounded) / s;
}

// Whether `scaled` (x * 10^(14 - e) in double), rounded to `rounded`, lies
// near enough a half for the decimal form to round otherwise. The scaled
// decimal form lies within one and a half of the product's units in the last
// place from it (half a unit its rounding, at most one the decimal form's),
// one more where the scale is not an exact power of ten (beyond 10^22, or
// below 1); the unit of a double in [2^k, 2^(k+1)) is 2^(k - 52). A number
// of few digits is never near a half.
bool near_half(double scaled, double rounded, std::int32_t e) {
  const auto biased = static_cast<std::int64_t>((std::bit_cast<std::uint64_t>(scaled) >> 52) & 0x7ff);
  const double unit = biased > 52 ? std::bit_cast<double>(static_cast<std::uint64_t>(biased - 52) << 52) : 0.0;
  const double units = e <= 14 && e >= -8 ? 2 : 3;
  return std::fabs(rounded - scaled) >= 0.5 - units * unit;
}

}  // namespace

const char* value_kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::Blank: return "Blank";
    case ValueKind::Number: return "Number";
    case ValueKind::Text: return "Text";
    case ValueKind::Bool: return "Bool";
    case ValueKind::Error: return "Error";
  }
  return "Blank";
}

namespace {

// Every step of the rounding below checked: what is left after the fast
// path. Out of line, so that the fast path needs no saved registers.
[[gnu::noinline]] double round_to_15_significant_checked(double x) {
  if (std::isnan(x)) return std::bit_cast<double>(kQuietNan);
  if (x == 0.0) return 0.0;
  if (!std::isfinite(x)) return x;
  const DecimalScale& scale = DecimalScale::get();
  const std::int32_t e = scale.exponent(std::fabs(x));
  const double s = scale.power(14 - e);  // e lies in [-324, 308]
  if (!std::isfinite(s) || s == 0.0) return x;
  const double scaled = x * s;
  if (!std::isfinite(scaled)) return x;
  const double rounded = round_half_away(scaled);
  const double r = near_half(scaled, rounded, e) ? round_near_half(x, e, s, rounded) : rounded / s;
  return std::isfinite(r) ? r : x;
}

}  // namespace

namespace detail {

double round_to_15_significant_by_scale(double x) {
  if (x == 0.0) return 0.0;  // -0 too
  // Integers below 1e14 in magnitude are fixed points of the rounding below
  // (the scaled value is an exact integer under 2^53), and they are most of
  // the numbers in sheets: skip the logarithm and the power.
  const double a = std::fabs(x);
  if (a < 1e14 && x == static_cast<double>(static_cast<std::int64_t>(x))) return x;
  // Magnitudes in [1e-290, 1e300) (never a NaN, an infinity or a zero) keep
  // the exponent's k and 14 - k inside the power table, and the scaled and
  // rounded values finite: the checks of the full path cannot fail there.
  if (a >= 1e-290 && a < 1e300) {
    const DecimalScale& scale = DecimalScale::get();
    if (const auto e = scale.exponent_by_bits(a)) {
      // |x * s| lies in about [1e14, 1e15]: far below 2^63.
      const double s = scale.power(14 - *e);
      const double scaled = x * s;
      const double rounded = truncate_below_2_63(half_away(scaled));
      return near_half(scaled, rounded, *e) ? round_near_half(x, *e, s, rounded) : rounded / s;
    }
  }
  return round_to_15_significant_checked(x);
}

}  // namespace detail

bool cell_values_equal(const CellValue& a, const CellValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ValueKind::Blank: return true;
    case ValueKind::Text:
    case ValueKind::Error: return a.id == b.id;
    case ValueKind::Bool: return a.boolean == b.boolean;
    case ValueKind::Number: {
      const auto ba = std::bit_cast<std::uint64_t>(a.number);
      const auto bb = std::bit_cast<std::uint64_t>(b.number);
      if (ba == bb) return true;
      if (std::isnan(a.number) && std::isnan(b.number)) return true;
      if (a.number == 0.0 && b.number == 0.0) return true;
      return std::bit_cast<std::uint64_t>(round_to_15_significant(a.number)) ==
             std::bit_cast<std::uint64_t>(round_to_15_significant(b.number));
    }
  }
  return false;
}

void Cell::remap_string_ids(std::span<const StringId> to) {
  if (value_kind() == static_cast<std::uint8_t>(ValueKind::Text) ||
      value_kind() == static_cast<std::uint8_t>(ValueKind::Error)) {
    payload_ = to[static_cast<StringId>(payload_)];
  }
  if (has_formula()) meta_ = (meta_ & ~kFormulaMask) | to[formula_id()];
}

bool operator==(const Cell& a, const Cell& b) {
  if (a.has_formula() != b.has_formula()) return false;
  if (a.has_formula() && a.formula_id() != b.formula_id()) return false;
  if (a.value_kind() != b.value_kind()) return false;
  if (a.value_kind() == Cell::kAbsent) return true;
  return cell_values_equal(*a.value(), *b.value());
}

std::string column_letters(std::uint32_t col) {
  char letters[7];
  return std::string(letters, put_column_letters(letters, col));
}

std::string format_a1_address(std::uint32_t row, std::uint32_t col) {
  std::string out = column_letters(col);
  out += std::to_string(static_cast<std::uint64_t>(row) + 1);
  return out;
}

}  // namespace gridlark
