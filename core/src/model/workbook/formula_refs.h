// The cell references of a formula text, found by a lexical pass rather than
// a parse, so that formulas the parser refuses (whole-column ranges in a
// lookup, 3-D references, unions) are read too. A reference is an A1 cell
// ("B5", "$A$1", "Sheet2!C3"), a column range side ("A:C") or a row range
// side ("2:7"), outside string literals, quoted sheet names, structured
// references and error literals. Both the position-independent form of a
// formula and the filling of a shared formula to its other cells are built
// from these tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark {

// The sheet's last row, one-based: a reference to a row past it is none
// (a name such as "TAXYEAR1" would be one otherwise).
inline constexpr std::uint32_t kLastSheetRow = 1048576;

// The digits of `text` from `pos` on, read as a reference's row number, with
// `pos` moved past them all: the zero-based row when they name a row of the
// sheet (1 to kLastSheetRow), or none (no digit, 0, or past the last row).
// The lexer and whatever checks a text still lexes as another read row
// numbers by this one rule.
inline std::optional<std::uint32_t> row_number_in_range(std::string_view text, std::size_t& pos) {
  // The value stops growing past the last row: it is out of range then.
  std::uint64_t value = 0;
  const std::size_t begin = pos;
  for (; pos < text.size() && static_cast<unsigned char>(text[pos] - '0') < 10; ++pos) {
    if (value <= kLastSheetRow) value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
  }
  if (pos == begin || value < 1 || value > kLastSheetRow) return std::nullopt;
  return static_cast<std::uint32_t>(value - 1);
}

// One coordinate of a reference: zero-based, absolute when written with '$'.
struct RefCoord {
  bool present = false;
  bool absolute = false;
  std::uint32_t index = 0;
};

struct FormulaRef {
  std::uint32_t begin = 0;  // byte range of the reference in the text, prefix excluded
  std::uint32_t end = 0;
  RefCoord row;
  RefCoord col;
  // Written after a sheet prefix ("Sheet2!A1", both corners of "Sheet2!A1:B2").
  bool prefixed = false;
  // The index of that prefix in FormulaTokens::prefixes (find_formula_tokens only).
  std::uint32_t prefix = 0;
};

// A sheet prefix: the byte range of its name before the '!' ("Sheet2",
// "'My sheet'", the 3-D "Sheet1:Sheet3"), quotes included.
struct SheetPrefix {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  // Names a sheet of another workbook ("[1]Sheet2", "'[Book.xlsx]Sheet2'").
  bool external = false;
};

struct FormulaTokens {
  std::vector<FormulaRef> refs;
  std::vector<SheetPrefix> prefixes;  // in text order, also those before a name
};

// The references of `text` in text order.
// Example: find_formula_refs("A5*$B$1") gives A5 (row 4, col 0, relative)
// and $B$1 (row 0, col 1, absolute).
std::vector<FormulaRef> find_formula_refs(std::string_view text);

// The references and the sheet prefixes of `text`, each in text order.
FormulaTokens find_formula_tokens(std::string_view text);
// The same into `tokens`, whose lists are cleared first and keep their room.
void find_formula_tokens(std::string_view text, FormulaTokens& tokens);

// The sheet name a prefix's text writes: its quotes taken off and doubled
// quotes halved ("'Bob''s data'" gives "Bob's data", "Data" stays).
std::string unquoted_sheet_name(std::string_view prefix);

// `text` with every relative coordinate of `refs` (found in that same text)
// moved by (drow, dcol), as filling the formula to another cell does; a
// reference moved off the sheet becomes "#REF!".
// Example: shift_formula_refs("A2*B2", refs, 3, 0) is "A5*B5".
std::string shift_formula_refs(std::string_view text, std::span<const FormulaRef> refs, std::int64_t drow,
                               std::int64_t dcol);
// The same into `out` (cleared first); false when a reference moved off
// the sheet. Moved on the sheet, every reference keeps its kind and its
// '$' marks, so the text keeps its form (formula_form.h).
bool shift_formula_refs_into(std::string_view text, std::span<const FormulaRef> refs, std::int64_t drow,
                             std::int64_t dcol, std::string& out);

}  // namespace gridlark
