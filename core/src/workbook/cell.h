// Cell values, cells and addresses, and the one equality rule for values:
// numbers are equal when they agree to 15 significant digits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/src/common/string_pool.h"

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

// 15-significant-digit canonical form shared by equality and signatures.
// NaN becomes the quiet NaN 0x7FF8000000000000 and either zero +0.0. Where the
// scale factor or the rounded result is not finite (magnitudes below about
// 1e-294, infinities, the largest doubles) x is kept unchanged, so such
// numbers compare by their bits.
double round_to_15_significant(double x);

bool cell_values_equal(const CellValue& a, const CellValue& b);

// A cell: an optional value and an optional formula, packed into 16 bytes
// because dense sheets hold millions of them. A cell with neither is empty
// and is never stored by a grid.
class Cell {
 public:
  Cell() : payload_(0) {}
  Cell(std::optional<CellValue> value, std::optional<StringId> formula);

  bool has_value() const { return value_kind_ != kAbsent; }
  std::optional<CellValue> value() const;
  std::optional<StringId> formula() const {
    return has_formula_ ? std::optional<StringId>(formula_) : std::nullopt;
  }
  bool is_empty() const { return !has_formula_ && value_kind_ == kAbsent; }

  // Replaces each pool id the cell holds (a text or error value, a formula)
  // by `to[id]`: for cells read into one pool and moved into another.
  void remap_string_ids(std::span<const StringId> to);

  // Equal when values are both absent or equal by cell_values_equal, and the
  // formulas are both absent or the same id.
  friend bool operator==(const Cell& a, const Cell& b);

 private:
  static constexpr std::uint8_t kAbsent = 0xff;
  union {
    double payload_;
    StringId payload_id_;
    bool payload_bool_;
  };
  StringId formula_ = 0;
  std::uint8_t value_kind_ = kAbsent;
  bool has_formula_ = false;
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
inline std::string to_string(const CellAddress& a) { return format_a1_address(a.row, a.col); }

}  // namespace gridlark
