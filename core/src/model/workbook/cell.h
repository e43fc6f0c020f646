// Cell values, cells and addresses, and the one equality rule for values:
// numbers are equal when they agree to 15 significant digits.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/src/model/common/string_pool.h"

namespace gridlark {

enum class ValueKind : std::uint8_t { Blank = 0, Number = 1, Text = 2, Bool = 3, Error = 4 };

// A tagged value; `Text` and `Error` hold pool ids.
struct CellValue {
  ValueKind kind = ValueKind::Blank;
  union {
    double number;
    StringId id;
    bool boolean;
  };

  CellValue() : number(0) {}
  static CellValue blank() { return {}; }
  static CellValue of_number(double x) {
    CellValue v;
    v.kind = ValueKind::Number;
    v.number = x;
    return v;
  }
  static CellValue of_text(StringId s) { return with_id(ValueKind::Text, s); }
  static CellValue of_error(StringId s) { return with_id(ValueKind::Error, s); }
  static CellValue of_bool(bool b) {
    CellValue v;
    v.kind = ValueKind::Bool;
    v.boolean = b;
    return v;
  }

 private:
  static CellValue with_id(ValueKind k, StringId s) {
    CellValue v;
    v.kind = k;
    v.id = s;
    return v;
  }
};

// The variant name, as the JSON outputs show it ("Blank", "Number", ...).
const char* value_kind_name(ValueKind kind);

namespace detail {
// The rounding below for every double, by a decimal scale and a division.
double round_to_15_significant_by_scale(double x);
}  // namespace detail

// 15-significant-digit canonical form shared by equality and signatures.
// NaN becomes the quiet NaN 0x7FF8000000000000 and either zero +0.0. Where the
// scale factor or the rounded result is not finite (magnitudes below about
// 1e-294, infinities, the largest doubles) x is kept unchanged, so such
// numbers compare by their bits.
//
// Inline, for the numbers sheets hold most: a decimal of few digits (up to
// 11 decimals below 1000, up to 6 below 1e8, integers among them) read from
// its text is the double nearest m / 10^k, m an integer below 10^14, and the
// rounding gives it back unchanged. That is checked without a division: x
// is the double nearest m / 10^k exactly when |x * 10^k - m| is below half
// of x's unit in the last place times 10^k, and with x split in two halves
// of 27 and 26 bits each product by 10^k (26 bits at most for k <= 11) is
// exact, so the difference is exact but for its one final rounding, which
// cannot carry it across the bound. Anything else takes the full rounding.
inline double round_to_15_significant(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const double magnitude = std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63));
  // Integers below 1e14 are fixed points, and the commonest numbers of all:
  // two conversions tell them.
  if (magnitude < 1e14 && x == static_cast<double>(static_cast<std::int64_t>(x))) return x == 0.0 ? 0.0 : x;
  // Above 1e-7 the full rounding's scale 10^(14 - e) is an exact double;
  // with m below 10^14 its exponent e is that of m / 10^k even beside a
  // power of ten, and x * 10^k lies far below 2^51 for the nearest-integer
  // step. NaNs fail the comparison.
  if (magnitude >= 1e-7 && magnitude < 1e8) {
    const double scale = magnitude < 1e3 ? 1e11 : 1e6;
    const double scaled = x * scale;
    constexpr double kRoundingShift = 0x1.8p52;  // leaves no fraction bits below 2^51
    const double nearest = (scaled + kRoundingShift) - kRoundingShift;
    const double high = std::bit_cast<double>(bits & ~((std::uint64_t{1} << 26) - 1));
    const double low = x - high;
    // high * scale lies within a factor two of `nearest`: the subtraction is
    // exact, and so is low * scale.
    const double residual = (high * scale - nearest) + low * scale;
    // Half a unit in the last place, times the scale: exact. Below a power
    // of two the spacing halves, but there x * 10^k = 5^k 2^(j + k) is an
    // integer or lies at least 2^(j + k) from one, far beyond the bound.
    const std::uint64_t exponent = bits & (std::uint64_t{0x7ff} << 52);
    const double half_unit = std::bit_cast<double>(exponent - (std::uint64_t{53} << 52));
    if (std::fabs(residual) < half_unit * scale) return x;
  }
  return detail::round_to_15_significant_by_scale(x);
}

bool cell_values_equal(const CellValue& a, const CellValue& b);

// A cell: an optional value and an optional formula, packed into 16 bytes
// because dense sheets hold millions of them. A cell with neither is empty
// and is never stored by a grid.
class Cell {
 public:
  Cell() = default;
  Cell(std::optional<CellValue> value, std::optional<StringId> formula) {
    set_value(value);
    if (formula) set_formula(*formula);
  }
  // Inline, and each word written whole: the scanner builds one per stored
  // cell and copies it into its slot at once, and a word written a byte at
  // a time cannot be read back whole without a stall.
  void set_value(const std::optional<CellValue>& value) {
    std::uint64_t payload = 0;
    std::uint64_t kind = kAbsent;
    if (value) {
      kind = static_cast<std::uint8_t>(value->kind);
      switch (value->kind) {
        case ValueKind::Blank: break;
        case ValueKind::Number: payload = std::bit_cast<std::uint64_t>(value->number); break;
        case ValueKind::Text:
        case ValueKind::Error: payload = value->id; break;
        case ValueKind::Bool: payload = value->boolean ? 1 : 0; break;
      }
    }
    payload_ = payload;
    meta_ = (meta_ & ~kKindMask) | (kind << kKindShift);
  }
  void set_formula(StringId formula) { meta_ = (meta_ & ~kFormulaMask) | formula | kHasFormula; }

  bool has_value() const { return value_kind() != kAbsent; }
  // Inline: every signature and comparison reads each cell's value.
  std::optional<CellValue> value() const {
    switch (value_kind()) {
      case static_cast<std::uint8_t>(ValueKind::Blank): return CellValue::blank();
      case static_cast<std::uint8_t>(ValueKind::Number): return CellValue::of_number(std::bit_cast<double>(payload_));
      case static_cast<std::uint8_t>(ValueKind::Text): return CellValue::of_text(static_cast<StringId>(payload_));
      case static_cast<std::uint8_t>(ValueKind::Error): return CellValue::of_error(static_cast<StringId>(payload_));
      case static_cast<std::uint8_t>(ValueKind::Bool): return CellValue::of_bool(payload_ != 0);
      default: return std::nullopt;  // kAbsent
    }
  }
  std::optional<StringId> formula() const {
    return has_formula() ? std::optional<StringId>(formula_id()) : std::nullopt;
  }
  bool is_empty() const { return (meta_ & (kHasFormula | kKindMask)) == kAbsentMeta; }

  // Replaces each pool id the cell holds (a text or error value, a formula)
  // by `to[id]`: for cells read into one pool and moved into another.
  void remap_string_ids(std::span<const StringId> to);

  // Equal when values are both absent or equal by cell_values_equal, and the
  // formulas are both absent or the same id.
  friend bool operator==(const Cell& a, const Cell& b);

 private:
  static constexpr std::uint8_t kAbsent = 0xff;
  // `meta_` holds the formula's id in bits 0-31, the value's kind (kAbsent
  // for none) in bits 32-39 and whether there is a formula in bit 40.
  static constexpr int kKindShift = 32;
  static constexpr std::uint64_t kFormulaMask = 0xffffffffull;
  static constexpr std::uint64_t kKindMask = 0xffull << kKindShift;
  static constexpr std::uint64_t kHasFormula = 1ull << 40;
  static constexpr std::uint64_t kAbsentMeta = std::uint64_t{kAbsent} << kKindShift;

  std::uint8_t value_kind() const { return static_cast<std::uint8_t>(meta_ >> kKindShift); }
  bool has_formula() const { return (meta_ & kHasFormula) != 0; }
  StringId formula_id() const { return static_cast<StringId>(meta_); }

  // The value's bits: a number's double, a text's or error's id, a
  // boolean's 0 or 1. Two plain words rather than a union and bytes, so
  // that a cell under construction stays in registers.
  std::uint64_t payload_ = 0;
  std::uint64_t meta_ = kAbsentMeta;
};
static_assert(sizeof(Cell) == 16);

// A cell as the comparisons see it where it is stored: the cell (null when
// there is none) and the position-independent form of its formula (0 when it
// has none; see formula_form.h).
struct PlacedCell {
  const Cell* cell = nullptr;
  std::uint64_t form = 0;
};

struct CellAddress {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  friend bool operator==(const CellAddress&, const CellAddress&) = default;
};

// The "A1" text of a zero-based address: (0, 0) is "A1", (9, 27) is "AB10".
std::string format_a1_address(std::uint32_t row, std::uint32_t col);
// Column letters alone: 0 is "A", 25 "Z", 26 "AA", 16383 "XFD".
std::string column_letters(std::uint32_t col);
// The same letters written at `out`, without an allocation: at most 7 bytes
// for any column number. Gives the end.
inline char* put_column_letters(char* out, std::uint32_t col) {
  char letters[7];
  int count = 0;
  for (std::uint32_t c = col;; c = c / 26 - 1) {
    letters[count++] = static_cast<char>('A' + c % 26);
    if (c < 26) break;
  }
  while (count > 0) *out++ = letters[--count];
  return out;
}
inline std::string to_string(const CellAddress& a) { return format_a1_address(a.row, a.col); }

}  // namespace gridlark
