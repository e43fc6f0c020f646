/*
 * Checks the lexer that finds references in a formula text and the shifting built on it. The first
 * test compares the byte ranges found, cut back out of the text, with a written list. The second
 * feeds the found references to both shift functions, which must agree, and ties them to
 * formula_form_of: a shift that stays on the sheet must not change the form.
 */
#include "core/src/model/workbook/formula_refs.h"

#include "core/src/model/workbook/formula_form.h"

#include <gtest/gtest.h>

#include <string>

namespace gridlark {
namespace {

// The references as the texts they were found in, each marked "!" when
// written after a sheet prefix.
std::string found(std::string_view text) {
  std::string out;
  for (const FormulaRef& ref : find_formula_refs(text)) {
    if (!out.empty()) out += ' ';
    out += text.substr(ref.begin, ref.end - ref.begin);
    if (ref.prefixed) out += '!';
  }
  return out;
}

TEST(FormulaRefs, FindsReferencesOutsideLiteralsAndNames) {
  struct Case {
    const char* text;
    const char* refs;
  };
  // XFD is column 16384, the last one, so XFE1 is a plain name, as is A1048577 one row too far.
  // LOG10 is skipped for the '(' after it, and the 2 in VLOOKUP because a lone row number counts
  // only beside a ':'.
  const Case cases[] = {
      {"A5*B5", "A5 B5"},
      {"$A$1*b6", "$A$1 b6"},
      {"SUM(B2:B10)", "B2 B10"},
      {"VLOOKUP(A5,Sheet2!A:C,2,FALSE)", "A5 A! C!"},
      {"SUM('My sheet'!$B$2:C9)+Sheet3!D4", "$B$2! C9! D4!"},
      {"SUM(Sheet1:Sheet3!A1)", "A1!"},
      {"SUM(2:4)+$7:$7", "2 4 $7 $7"},
      {"\"A1\"&\"say \"\"B2\"\"\"&C3", "C3"},
      {"LOG10(A1)+ATAN2(1,2)", "A1"},
      {"Table1[Amount]*[@Qty]+IFERROR(#N/A,D2)", "D2"},
      {"SUMPRODUCT((A2:A9>0)*1E+5)+TAXES", "A2 A9"},
      {"[1]Sheet1!A1+XFD1048576+XFE1+A1048577", "A1! XFD1048576"},
      {"A1#", "A1"},
      {"(A1:B2 C2:D3),E5", "A1 B2 C2 D3 E5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(c.text), c.refs);
  }
  const auto refs = find_formula_refs("$B7+C$9");
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_TRUE(refs[0].col.absolute);
  EXPECT_FALSE(refs[0].row.absolute);
  EXPECT_EQ(refs[0].row.index, 6u);
  EXPECT_EQ(refs[1].col.index, 2u);
  EXPECT_TRUE(refs[1].row.absolute);
}

TEST(FormulaRefs, ShiftMovesRelativeCoordinatesOnly) {
  struct Case {
    const char* text;
    std::int64_t drow, dcol;
    const char* shifted;
  };
  // A1 moved up one row would land on row index -1 and becomes #REF!, while Z9 beside it still
  // moves to Z8. In B2:C the C is no cell, so only B2 is a reference and C stays put.
  const Case cases[] = {
      {"A2*B2", 3, 0, "A5*B5"},
      {"$A$1*B5+A$1+$A1", 1, 1, "$A$1*C6+B$1+$A2"},
      {"VLOOKUP(A2,Sheet2!A:C,2,FALSE)", 1, 0, "VLOOKUP(A3,Sheet2!A:C,2,FALSE)"},
      {"VLOOKUP(A2,Sheet2!A:C,2,FALSE)", 0, 1, "VLOOKUP(B2,Sheet2!B:D,2,FALSE)"},
      {"SUM(1:1)&\"A1\"", 2, 0, "SUM(3:3)&\"A1\""},
      {"A1+Z9", -1, 0, "#REF!+Z8"},
      {"XFD1", 0, 1, "#REF!"},
      // Moved on the sheet, a text keeps its form, however its references
      // grow or shrink and whatever stands beside them.
      {"Z9+A99", 1, 1, "AA10+B100"},
      {"SUM(AA10:B100)", -1, -1, "SUM(Z9:A99)"},
      {"LOG9(A1)+A1B2+TAXYEAR1", 2, 3, "LOG9(D3)+A1B2+TAXYEAR1"},
      {"SUM(Sheet1:Sheet3!A1)+'[Book.xlsx]S'!B2:C", 9, 0, "SUM(Sheet1:Sheet3!A10)+'[Book.xlsx]S'!B11:C"},
      {"SUM(A:B)*$C:D+$1:2", 5, 1, "SUM(B:C)*$C:E+$1:7"},
      {"A1048575+XFC1", 1, 1, "B1048576+XFD2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto refs = find_formula_refs(c.text);
    EXPECT_EQ(shift_formula_refs(c.text, refs, c.drow, c.dcol), c.shifted);
    // Starts non-empty to show that earlier content does not survive in the result.
    std::string into = "left over";
    const bool on_sheet = shift_formula_refs_into(c.text, refs, c.drow, c.dcol, into);
    EXPECT_EQ(into, c.shifted);
    // No input holds #REF! itself, so finding it in the output means a reference left the sheet.
    EXPECT_EQ(on_sheet, into.find("#REF!") == std::string::npos);
    if (on_sheet) {
      EXPECT_EQ(formula_form_of(into), formula_form_of(c.text));
    }
  }
}

}  // namespace
}  // namespace gridlark
