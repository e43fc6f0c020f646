// The parser of cell formula texts: A1 and R1C1 cell references, ranges of two
// A1 cells, whole-row ranges, sheet prefixes ('Quoted''s'!, Sheet1!,
// [Book]Sheet!), defined and structured names, function calls, array
// constants, numbers, strings, booleans and error literals, with the
// spreadsheet operator precedence. Column ranges (A:C), union and
// intersection, 3-D references and R1C1 ranges are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/src/formula/formula/expr.h"

namespace gridlark {

// Why a formula text did not parse. A failed parse is not an error of the
// run: the formula cache records the text as unparseable and drops this.
struct FormulaParseError {
  enum class Kind : std::uint8_t {
    TrailingCharacters,               // text left after a complete expression
    UnexpectedToken,                  // no operand can start here
    ExpectedCloseParen,               // "(" not closed
    UnterminatedString,               // no closing double quote
    ExpectedArraySeparator,           // bad separator in {...}
    UnterminatedSheetName,            // 'quoted name without its quote
    ExpectedIdentifier,               // a name was expected
    InvalidNumber,                    // unreadable number or row-range row
    InvalidRow,                       // A1 row above 4294967295
    ExpectedArgumentSeparator,        // bad separator in a call
    UnterminatedStructuredReference,  // "[" not closed
    NestedTooDeeply,                  // deeper than kMaxFormulaDepth
  };
  Kind kind;
  // Byte offset into the text after trimming and after the leading "=".
  std::size_t position;

  // The display text, e.g. "trailing characters".
  std::string_view message() const;
};

// Parses one formula text (a leading "=" and surrounding Unicode white space
// are ignored).
//
// Errors (position in parentheses):
// - TrailingCharacters: text after a complete expression (its first
//   non-blank character);
// - UnexpectedToken: an empty formula or no operand where one must start (that
//   character, or the text length);
// - ExpectedCloseParen: an unclosed "(" (just after the character found
//   instead of ")", or the text length);
// - UnterminatedString, UnterminatedSheetName,
//   UnterminatedStructuredReference: (the text length);
// - ExpectedArraySeparator, ExpectedArgumentSeparator: (the offending
//   character, or the text length);
// - ExpectedIdentifier: (that character, or the text length);
// - InvalidNumber: "1e", "1e+", or a row-range row missing or above
//   4294967295 (just after the consumed text);
// - InvalidRow: an A1 row above 4294967295 (just after the digits);
// - NestedTooDeeply: a tree or a nesting deeper than kMaxFormulaDepth, such
//   as 1+1+...+1 with 600 terms (where the limit was crossed).
//
// Example: parse_formula_text("=SUM(A1:B2, 3)").
[[nodiscard]] std::expected<Expr, FormulaParseError> parse_formula_text(std::string_view text);

}  // namespace gridlark
