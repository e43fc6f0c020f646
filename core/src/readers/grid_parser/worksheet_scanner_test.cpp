/*
 * Feeds small worksheet parts to parse_worksheet_xml and compares what comes out with expected
 * text. Most tests are tables: a row's markup is wrapped into a part, scanned through Fixture, and
 * the grid or the error is flattened into one string, so that successes and refusals share a
 * column. Fixture holds the string pool and the shared-string table that its scans use, and texts
 * are compared after being resolved through that same pool. Expected errors carry line and column,
 * so changing a wrapper's markup moves the positions in the tables built on it.
 */
#include "core/src/readers/grid_parser/worksheet_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

// A sheet part around `cells` (the content of sheetData).
std::string sheet(std::string_view cells, std::string_view before = "") {
  return fmt::format(
      "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"m\">{}<sheetData><row r=\"1\">{}</row>"
      "</sheetData></worksheet>",
      before, cells);
}

// The cells of a scan as "(row,col)=number ..." in address order, or the error.
std::string placed_numbers(const std::expected<ParsedWorksheet, GridParseError>& r) {
  // Returning the error's debug text lets a table keep cells and refusals in one column. An empty
  // string therefore means a scan that succeeded and found no cell.
  if (!r) return r.error().debug();
  std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> found;
  r->grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    // A cell without a value, such as one with a formula alone, is shown as -1, which looks the
    // same as a real -1. The helper suits sheets of number cells; Fixture::cells tells the kinds
    // apart.
    found.emplace_back(row, col, cell.value() ? cell.value()->number : -1);
  });
  // Tuples compare by row, then column, so the text does not depend on the order in which the grid
  // visits its cells.
  std::ranges::sort(found);
  std::string cells;
  for (const auto& [row, col, number] : found) {
    cells += fmt::format("{}({},{})={}", cells.empty() ? "" : " ", row, col, number);
  }
  return cells;
}

// The pool and the shared-string table behind a series of scans. Cells hold ids rather than texts,
// so a result can be described only with the pool of the fixture that scanned it. Texts of earlier
// scans stay in the pool, which does no harm to tests that compare resolved texts; a test may
// therefore run its whole table on one fixture.
struct Fixture {
  StringPool pool;
  std::vector<StringId> shared;
  Fixture() {
    // The position in this list is the index that a `t="s"` cell names: 0 gives "zero" and 3 gives
    // "three". Index 4 is the first one out of bounds, and the refusal cases rely on that, so
    // adding a fifth string would change their outcome.
    for (const char* s : {"zero", "one", "two", "three"}) shared.push_back(pool.intern(s));
  }
  std::expected<ParsedWorksheet, GridParseError> scan(std::string_view xml, bool drawings = false) {
    return parse_worksheet_xml(xml, shared, pool, drawings);
  }
  // The value of A1 in a one-cell sheet, as "Kind:payload", or the error.
  std::string a1(std::string_view cell_xml) {
    // Looks at address (0,0) alone. A cell that landed elsewhere shows up as "none", the same as a
    // cell that left nothing in the grid, so the one-cell tables check the place along with the
    // value.
    auto r = scan(sheet(cell_xml));
    if (!r) return "error:" + r.error().debug();
    const Cell* cell = r->grid.get_cell(0, 0);
    if (cell == nullptr) return "none";
    return describe(*cell);
  }
  // Every cell of a scan as "(row,col)=Kind:payload ..." in address order,
  // or the error.
  std::string cells(const std::expected<ParsedWorksheet, GridParseError>& r) {
    if (!r) return "error:" + r.error().debug();
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> found;
    r->grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
      found.emplace_back(row, col, describe(cell));
    });
    std::ranges::sort(found);
    std::string out;
    for (const auto& [row, col, value] : found) out += fmt::format("{}({},{})={}", out.empty() ? "" : " ", row, col, value);
    return out;
  }
  // Writes the value first and then the formula after " f=". A cell with a formula and no value
  // therefore begins with a space, as in " f=B1*2", which differs both from "none" (no cell) and
  // from "Text: f=..." (an empty text with a formula). Expected strings must keep that space.
  std::string describe(const Cell& cell) {
    std::string out;
    if (auto v = cell.value()) {
      switch (v->kind) {
        case ValueKind::Number:
          // Negative zero compares equal to zero, so the sign bit has to be asked as well. Without
          // it the rows for "-0" and "-1e-400" could not be told from plain zeros by comparison.
          out = std::signbit(v->number) && v->number == 0 ? "Number:-0"
                                                           : fmt::format("Number:{}", v->number);
          break;
        case ValueKind::Text: out = fmt::format("Text:{}", pool.resolve(v->id)); break;
        case ValueKind::Error: out = fmt::format("Error:{}", pool.resolve(v->id)); break;
        case ValueKind::Bool: out = v->boolean ? "Bool:true" : "Bool:false"; break;
        case ValueKind::Blank: out = "Blank"; break;
      }
    }
    if (auto f = cell.formula()) out += fmt::format(" f={}", pool.resolve(*f));
    return out;
  }
};

// Each row pairs one spelling of A1 with its described outcome. Without a type, or with `t="n"`, a
// value that is not a number falls back to text: "1 000" stays "1 000", while " 42 " loses its
// spaces and becomes 42. With `t="b"`, a value such as TRUE leaves no cell at all. Numbers out of
// range become infinity or a signed zero instead of failing.
TEST(WorksheetScanner, ConvertsValuesByCellType) {
  struct Case {
    const char* cell;
    const char* value;
  };
  const Case cases[] = {
      {"<c r=\"A1\"><v>42</v></c>", "Number:42"},
      {"<c r=\"A1\"><v> 42 </v></c>", "Number:42"},
      {"<c r=\"A1\"><v>-0</v></c>", "Number:-0"},
      {"<c r=\"A1\"><v>+7</v></c>", "Number:7"},
      {"<c r=\"A1\" t=\"n\"><v>4.2E-3</v></c>", "Number:0.0042"},
      {"<c r=\"A1\"><v>1.</v></c>", "Number:1"},
      {"<c r=\"A1\"><v>123456789012345678901234567890</v></c>", "Number:1.2345678901234568e+29"},
      {"<c r=\"A1\"><v>1e400</v></c>", "Number:inf"},
      {"<c r=\"A1\"><v>-1e400</v></c>", "Number:-inf"},
      {"<c r=\"A1\"><v>1e-400</v></c>", "Number:0"},
      {"<c r=\"A1\"><v>-1e-400</v></c>", "Number:-0"},
      {"<c r=\"A1\"><v>4.9e-324</v></c>", "Number:5e-324"},
      {"<c r=\"A1\"><v>.5</v></c>", "Text:.5"},
      {"<c r=\"A1\"><v>12abc</v></c>", "Text:12abc"},
      {"<c r=\"A1\"><v>1.5x</v></c>", "Text:1.5x"},
      {"<c r=\"A1\"><v>1 000</v></c>", "Text:1 000"},
      {"<c r=\"A1\"><v>0x1A</v></c>", "Text:0x1A"},
      {"<c r=\"A1\"><v>-</v></c>", "Text:-"},
      {"<c r=\"A1\"><v>1e</v></c>", "Text:1e"},
      {"<c r=\"A1\"><v>a&amp;b</v></c>", "Text:a&b"},
      {"<c r=\"A1\"><v>1<!-- x -->2</v></c>", "Number:12"},
      {"<c r=\"A1\" t=\"s\"><v>  </v></c>", "Text:"},
      // An empty or white-space <v> is no value for the number, boolean and
      // error types (a formula without a cached value), the empty text for
      // the text types.
      {"<c r=\"A1\"><v></v></c>", "none"},
      {"<c r=\"A1\" t=\"n\"><v> \t</v></c>", "none"},
      {"<c r=\"A1\"><f>B1*2</f><v></v></c>", " f=B1*2"},
      {"<c r=\"A1\" t=\"b\"><v></v></c>", "none"},
      {"<c r=\"A1\" t=\"e\"><v> </v></c>", "none"},
      {"<c r=\"A1\" t=\"str\"><f>\"\"</f><v></v></c>", "Text: f=\"\""},
      {"<c r=\"A1\" t=\"inlineStr\"><v></v></c>", "Text:"},
      {"<c r=\"A1\" t=\"b\"><v>1</v></c>", "Bool:true"},
      {"<c r=\"A1\" t=\"b\"><v>0</v></c>", "Bool:false"},
      {"<c r=\"A1\" t=\"b\"><v>TRUE</v></c>", "none"},
      {"<c r=\"A1\" t=\"e\"><v>#N/A</v></c>", "Error:#N/A"},
      {"<c r=\"A1\" t=\"str\"><v>A &amp; B</v></c>", "Text:A & B"},
      {"<c r=\"A1\" t=\"str\"><v> x </v></c>", "Text: x "},
      {"<c r=\"A1\" t=\"s\"><v>3</v></c>", "Text:three"},
      {"<c r=\"A1\" t=\"s\"><v>+3</v></c>", "Text:three"},
      {"<c r=\"A1\" t=\"s\"><v>4</v></c>", "error:SharedStringOutOfBounds(4)"},
      {"<c r=\"A1\" t=\"s\"><v>-1</v></c>",
       "error:XmlErrorAt { line: 2, column: 63, message: \"invalid digit found in string\" }"},
      {"<c r=\"A1\" t=\"s\"><v>99999999999999999999</v></c>",
       "error:XmlErrorAt { line: 2, column: 63, message: \"number too large to fit in target "
       "type\" }"},
      {"<c r=\"A1\" t=\"inlineStr\"><is><t>A &amp; B</t></is></c>", "Text:A & B"},
      {"<c r=\"A1\" t=\"inlineStr\"><is><r><t>ab</t></r><r><t>cd</t></r><rPh><t>x</t></rPh>"
       "</is></c>",
       "Text:abcdx"},
      {"<c r=\"A1\" t=\"s\"><is><t>inline wins</t></is></c>", "Text:inline wins"},
      // CDATA is literal: no entity decoding inside it.
      {"<c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[AT&T]]> &amp; co</t></is></c>",
       "Text:AT&T & co"},
      {"<c r=\"A1\" t=\"str\"><v><![CDATA[AT&T]]></v></c>", "Text:AT&T"},
      {"<c r=\"A1\"><v>1</v><v>2</v></c>", "Number:2"},
      {"<c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">B1*2</f><v>4</v></c>",
       "Number:4 f=B1*2"},
      {"<c r=\"A1\"><f>A2&gt;1</f></c>", " f=A2>1"},
      {"<c r=\"A1\"><f><![CDATA[\"A&B\"]]></f></c>", " f=\"A&B\""},
      {"<c r=\"A1\"><f/><v>3</v></c>", "Number:3"},
      {"<c r=\"A1\"><v>1</x:v></c>",
       "error:XmlErrorAt { line: 2, column: 58, message: \"unexpected closing tag '</v>' while "
       "reading element text\" }"},
      {"<c r=\"A1\" t=\"inlineStr\"><is><t>a<b</t></is></c>",
       "error:XmlErrorAt { line: 2, column: 76, message: \"unexpected nested markup inside <t> "
       "text\" }"},
  };
  // One fixture serves the whole table, since outcomes are resolved texts and not ids. EXPECT_EQ
  // lets the remaining rows run after a mismatch, and the trace names the cell that caused it.
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(f.a1(c.cell), c.value);
  }
}

// The other cells of a shared formula get the first cell's text filled to
// their place; cells outside the group's range or of an unknown group get
// none, as before.
TEST(WorksheetScanner, FillsSharedFormulasToTheirCells) {
  Fixture f;
  const std::string xml = sheet(
      "<c r=\"B2\"><f t=\"shared\" ref=\"B2:C4\" si=\"7\">A2*$A$1+VLOOKUP(A2,Sheet2!A:C,2,FALSE)</f>"
      "<v>1</v></c>"
      "<c r=\"B3\"><f t=\"shared\" si=\"7\"/><v>2</v></c>"
      "<c r=\"C4\"><f t=\"shared\" si=\"7\"></f></c>"
      "<c r=\"D5\"><f t=\"shared\" si=\"7\"/></c>"
      "<c r=\"E5\"><f t=\"shared\" si=\"8\"/><v>3</v></c>"
      "<c r=\"F1\"><f t=\"shared\" ref=\"F1:F2\" si=\"1\">SUM(1:1)+\"A1\"</f></c>"
      "<c r=\"F2\"><f si=\"1\" t=\"shared\"/></c>");
  // The scan fills a group's later cells from its first cell's text, so the order of the cells in
  // the markup matters: B2 comes before B3 and C4, and F1 before F2. Group 7 covers B2:C4 and
  // group 1 covers F1:F2, while no first cell declares group 8.
  auto r = f.scan(xml);
  ASSERT_TRUE(r) << r.error().debug();
  // Keeps three outcomes apart: no cell in the grid, a cell without a formula ("none"), and a cell
  // with one. E5 needs the middle one, because its value 3 keeps the cell although its group is
  // unknown.
  auto formula_at = [&](std::uint32_t row, std::uint32_t col) -> std::string {
    const Cell* cell = r->grid.get_cell(row, col);
    if (cell == nullptr) return "no cell";
    return cell->formula() ? std::string(f.pool.resolve(*cell->formula())) : "none";
  };
  // B3 lies one row below B2, so the relative A2 becomes A3. `$A$1` is fixed, and the whole-column
  // range A:C has no row to move.
  EXPECT_EQ(formula_at(2, 1), "A3*$A$1+VLOOKUP(A3,Sheet2!A:C,2,FALSE)");
  // C4 lies two rows down and one column right of B2: A2 becomes B4 and Sheet2!A:C becomes
  // Sheet2!B:D, while the last two arguments, 2 and FALSE, are no references and stay. The cell
  // has no value, so it is in the grid for its filled formula alone.
  EXPECT_EQ(formula_at(3, 2), "B4*$A$1+VLOOKUP(B4,Sheet2!B:D,2,FALSE)");
  EXPECT_EQ(formula_at(4, 3), "no cell");  // outside B2:C4: no formula, so no cell
  EXPECT_EQ(formula_at(4, 4), "none");
  // F2 is one row below F1: the whole-row range 1:1 becomes 2:2, but "A1" inside quotes is text
  // and must not move. Its attributes stand in the order `si`, `t`, which must make no difference.
  EXPECT_EQ(formula_at(1, 5), "SUM(2:2)+\"A1\"");
}

// B1 opens shared group 0 over B1:B5 with A1*2, so a tag in B2 that is recognised as a member of
// the group yields A2*2. Every other outcome shows how the tag was read instead. Of repeated
// attributes the first counts, which is why `t="array" t="shared"` fills nothing. The group id has
// to match as written: "00" does not find group 0. A text of its own wins over the fill, as with
// C1.
TEST(WorksheetScanner, FormulasReadTheSameHoweverTheirTagsAreWritten) {
  struct Case {
    const char* formula;  // of B2, below the first cell of group 0
    const char* outcome;
  };
  const Case cases[] = {
      {"<f>A2+1</f>", "A2+1"},
      {"<f >A2+1</f >", "A2+1"},
      {"<f t='normal'>A2&amp;\"x\"</f>", "A2&\"x\""},
      {"<f><![CDATA[A2<2]]></f>", "A2<2"},
      {"<f>A2\r\n+1</f>", "A2\n+1"},
      {"<f></f>", ""},
      {"<f/>", "none"},
      {"<f t=\"shared\" si=\"0\"/>", "A2*2"},
      {"<f si='0' t='shared' ></f>", "A2*2"},
      {"<f t=\"shared\" si=\"0\" si=\"9\"/>", "A2*2"},
      {"<f t=\"array\" t=\"shared\" si=\"0\"/>", "none"},
      {"<f t=\"shared\" si=\"0\" xmlns:q=\"urn:q\"/>", "A2*2"},
      {"<f t=\"shared\" si=\"0\" a='x\"y>'/>", "A2*2"},
      {"<f t=\"shared\" si=\"9\"/>", "none"},
      {"<f t=\"shared\" si=\"00\"/>", "none"},
      {"<f t=\"shared\" si=\"0x\"/>", "none"},
      {"<f t=\"shared\" si=\"\"/>", "none"},
      {"<f>A2*\"\xC3\xA9\"</f>", "A2*\"\xC3\xA9\""},
      {"<f t=\"sh&#97;red\" si=\"0\"/>", "none"},
      {"<f t=\"shared\" si=\"0\">C1</f>", "C1"},
      {"<f>X1</f><f t=\"shared\" si=\"0\"/>", "X1"},
      {"<f t=\"shared\" si=\"0\" / >", "A2*2"},
      {"<f t=\"shared\"si=\"0\"/>", "A2*2"},
      {"<f>A2<b/>B</f>", "A2B"},
      {"<f t=\"a<b\">1</f>",
       "error:XmlErrorAt { line: 2, column: 109, message: \"'<' in XML attribute value\" }"},
      {"<f t=\"shared\" s\x01i=\"0\"/>",
       "error:XmlErrorAt { line: 2, column: 109, message: \"control character in XML attribute name\" }"},
      {"<f>\xFF</f>",
       "error:XmlErrorAt { line: 2, column: 112, message: \"invalid UTF-8 in formula: invalid utf-8 sequence of 1 "
       "bytes from index 0\" }"},
      {"<f>A2&bogus;</f>",
       "error:XmlErrorAt { line: 2, column: 112, message: \"Error while escaping character at range 3..8: "
       "Unrecognized escape symbol: \\\"bogus\\\"\" }"},
      {"<f>A2</v>",
       "error:XmlErrorAt { line: 2, column: 114, message: \"unexpected closing tag '</v>' while reading element "
       "text\" }"},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    // Every B2 has the value 1, so the cell is in the grid whatever becomes of its formula. The B1
    // cell takes 55 characters, so B2 starts at column 44 + 55 = 99, its `<f` at 109 and the text
    // after a bare `<f>` at 112, which are the positions in the error rows.
    auto r = f.scan(sheet(fmt::format("<c r=\"B1\"><f t=\"shared\" ref=\"B1:B5\" si=\"0\">A1*2</f></c>"
                                      "<c r=\"B2\">{}<v>1</v></c>",
                                      c.formula)));
    // A failed scan and a missing cell both give a null pointer here, and the formula is then
    // none. The comparison below asks for the error first, so a refusal cannot pass as "none". An
    // empty formula, from `<f></f>`, compares as "" and is different from the "none" of `<f/>`.
    const Cell* cell = r ? r->grid.get_cell(1, 1) : nullptr;
    const auto formula = cell != nullptr ? cell->formula() : std::nullopt;
    EXPECT_EQ(!r ? "error:" + r.error().debug() : formula ? std::string(f.pool.resolve(*formula)) : "none",
              c.outcome);
  }
}

// The address is decoded before it is parsed, so `A&#49;` is A1, and a bad byte appears in the
// message as the replacement character. The unquoted `s=1` stops the search for `r`, and the cell
// is refused even though a good `r` follows, because its place cannot be trusted to be the next
// one. A cell with no `r` and no malformed attribute simply takes column A. Tag errors point at
// the cell's start, column 44.
TEST(WorksheetScanner, ReadsAddressesAndReportsBadOnes) {
  struct Case {
    const char* cell;
    const char* outcome;
  };
  const Case cases[] = {
      {"<c r=\"a1\"><v>1</v></c>", "Number:1"},
      {"<c r=\"A&#49;\"><v>1</v></c>", "Number:1"},
      {"<c s=\"1\" t='n' r='A1'><v>1</v></c>", "Number:1"},
      {"<c s=\"a'b\" t='x\"y' r=\"A1\"><v>1</v></c>", "Number:1"},  // the other quote inside a value
      {"<c s=\"<\" r=\"A1\"><v>1</v></c>",
       "error:XmlErrorAt { line: 2, column: 44, message: \"'<' in XML attribute value\" }"},
      {"<c r=\"$A$1\"><v>1</v></c>", "error:InvalidAddress(\"$A$1\")"},
      {"<c r=\" A1\"><v>1</v></c>", "error:InvalidAddress(\" A1\")"},
      {"<c r=\"A0\"><v>1</v></c>", "error:InvalidAddress(\"A0\")"},
      {"<c r=\"1A\"><v>1</v></c>", "error:InvalidAddress(\"1A\")"},
      {"<c r=\"A\xFF\"><v>1</v></c>", "error:InvalidAddress(\"A\xEF\xBF\xBD\")"},
      {"<c><v>1</v></c>", "Number:1"},
      {"<c s=1 r=\"A1\"><v>1</v></c>",
       "error:XmlErrorAt { line: 2, column: 44, message: \"cell missing address\" }"},
      {"<c r=\"A&nbsp;1\"><v>1</v></c>",
       "error:XmlErrorAt { line: 2, column: 44, message: \"Error while escaping character at "
       "range 2..6: Unrecognized escape symbol: \\\"nbsp\\\"\" }"},
      {"<c r=\"A1\"><v>1</v>", "error:XmlErrorAt { line: 2, column: 62, message: \"end tag </row> "
                              "does not match <c>\" }"},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(f.a1(c.cell), c.outcome);
  }
}

// Both addresses are optional: a row without "r" follows the previous row
// element, a cell without "r" the previous cell element of its row.
TEST(WorksheetScanner, RowsAndCellsWithoutAddressesTakeTheNextPlace) {
  struct Case {
    const char* name;
    const char* sheet_data;
    const char* cells;  // "(row,col)=number ..." or the error
  };
  // Self-closing rows and cells still move the counters. In "an empty row counts", `r="007"` is
  // read as 7, so the following row is row 8, index 7. In "past the last column", the letters
  // MWLQKWU read as base-26 digits give column 4294967295, the largest 32-bit number, so the cell
  // after it has no place and is refused; the cell that names the column itself is not.
  const Case cases[] = {
      {"neither rows nor cells numbered",
       "<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>",
       "(0,0)=1 (0,1)=2 (1,0)=3"},
      {"a numbered row, then one without",
       "<row r=\"5\"><c><v>1</v></c></row><row><c><v>2</v></c></row>", "(4,0)=1 (5,0)=2"},
      {"a cell without r follows the previous cell of its row",
       "<row r=\"3\"><c r=\"C3\"><v>1</v></c><c><v>2</v></c></row>", "(2,2)=1 (2,3)=2"},
      {"self-closing cells count",
       "<row r=\"2\"><c r=\"B2\" s=\"1\"/><c/><c><v>1</v></c></row>", "(1,3)=1"},
      {"an empty row counts", "<row/><row r=\"x\"/><row r=\"007\"/><row><c><v>1</v></c></row>",
       "(7,0)=1"},
      {"cells outside any row are refused", "<c><v>1</v></c><c><v>2</v></c>",
       "XmlErrorAt { line: 1, column: 33, message: \"unexpected element <c> in <sheetData>\" }"},
      {"the column starts again in every row",
       "<row><c r=\"D1\"><v>1</v></c></row><row><c><v>2</v></c></row>", "(0,3)=1 (1,0)=2"},
      {"a row number that cannot be read only matters to cells without r",
       "<row r=\"x\"><c r=\"A1\"><v>1</v></c></row>", "(0,0)=1"},
      {"an unreadable row number", "<row r=\"x\"><c><v>1</v></c></row>",
       "XmlErrorAt { line: 1, column: 44, message: \"cell missing address\" }"},
      {"a malformed attribute of the row may hide its r",
       "<row spans=1:2 r=\"4\"><c><v>1</v></c></row>",
       "XmlErrorAt { line: 1, column: 54, message: \"cell missing address\" }"},
      {"a malformed attribute of the cell may hide its r",
       "<row><c s=1 r=\"B1\"><v>1</v></c></row>",
       "XmlErrorAt { line: 1, column: 38, message: \"cell missing address\" }"},
      {"nor can a self-closing cell with a malformed attribute be counted",
       "<row><c s=1/><c><v>1</v></c></row>",
       "XmlErrorAt { line: 1, column: 46, message: \"cell missing address\" }"},
      {"past the last column", "<row><c r=\"MWLQKWU1\"/><c><v>1</v></c></row>",
       "XmlErrorAt { line: 1, column: 55, message: \"cell missing address\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto r = f.scan(fmt::format("<worksheet xmlns=\"m\"><sheetData>{}</sheetData></worksheet>",
                                c.sheet_data));
    EXPECT_EQ(placed_numbers(r), c.cells);
  }
}

TEST(WorksheetScanner, ShapeFollowsTheCellsWhateverTheDimension) {
  struct Case {
    const char* name;
    std::string xml;
    std::uint32_t nrows;
    std::uint32_t ncols;
    std::uint64_t cells;
  };
  // The shape is the furthest row and column that a cell element reached, as counts: Z100 gives
  // 100 rows and 26 columns. `<c r="Z100"></c>` extends the shape without adding a cell, whereas
  // the self-closing spelling does not extend it. The dimension rows check that neither a larger,
  // a reversed nor an unreadable range changes the shape; the whole-sheet range must still give 3
  // by 2 for a lone B3.
  const Case cases[] = {
      {"comments after the root", sheet("") + "\n<!-- c --><?pi?>\n", 0, 0, 0},
      {"byte order mark", "\xEF\xBB\xBF" + sheet(""), 0, 0, 0},
      {"self-closing cells only", sheet("<c r=\"Z100\" s=\"1\"/>", "<dimension ref=\"A1:Z100\"/>"),
       0, 0, 0},
      {"empty cell extends", sheet("<c r=\"Z100\"></c>"), 100, 26, 0},
      {"dimension sizes nothing", sheet("<c r=\"A1\"><v>1</v></c>", "<dimension ref=\"B2:E11\"/>"),
       1, 1, 1},
      {"whole-sheet dimension", sheet("<c r=\"B3\"><v>1</v></c>", "<dimension ref=\"A1:XFD1048576\"/>"),
       3, 2, 1},
      {"reversed range ignored", sheet("<c r=\"A1\"><v>1</v></c>", "<dimension ref=\"C3:A1\"/>"),
       1, 1, 1},
      {"trailing colon ignored", sheet("<c r=\"A1\"><v>1</v></c>", "<dimension ref=\"D4:\"/>"), 1,
       1, 1},
      {"bad second dimension clears",
       sheet("<c r=\"A1\"><v>1</v></c>", "<dimension ref=\"A1:D4\"/><dimension ref=\"x\"/>"), 1, 1,
       1},
      {"prefixed sheet reads", "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row><x:c r=\"B2\">"
                               "<x:v>5</x:v></x:c></x:row></x:sheetData></x:worksheet>",
       2, 2, 1},
      {"foreign prefix in an extension ignored",
       sheet("<extLst><ext><y:c r=\"B2\"><y:v>5</y:v></y:c></ext></extLst>"), 0, 0, 0},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = f.scan(c.xml);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->grid.nrows(), c.nrows);
    EXPECT_EQ(r->grid.ncols(), c.ncols);
    EXPECT_EQ(r->grid.cell_count(), c.cells);
    if (c.nrows == 0) {
      EXPECT_FALSE(r->grid.is_dense());
    }
  }
}

// Two differently prefixed workbooks must not both read as empty.
TEST(WorksheetScanner, PrefixedSheetsKeepTheirValues) {
  Fixture f;
  auto one = f.scan("<x:worksheet><x:sheetData><x:row><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>"
                    "one</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>");
  ASSERT_TRUE(one) << one.error().debug();
  const Cell* cell = one->grid.get_cell(0, 0);
  // Stops the test before the pointer is used. The final comparison then resolves the value's id
  // through the same fixture's pool.
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(f.pool.resolve(cell->value()->id), "one");
}

// Row start and end tags written plainly take a short way; every spelling
// must read as the general way reads it, refusals included.
TEST(WorksheetScanner, RowTagsReadTheSameHoweverTheyAreWritten) {
  struct Case {
    const char* name;
    const char* sheet;  // the part, or sheetData's content under no prefix
    const char* cells;  // "(row,col)=number ..." or the error
  };
  // The refusals must point at the right tag: a repeated attribute is reported at the start of its
  // row, column 33, while a wrong end tag is reported at that end tag, 11 + 15 characters later at
  // column 59. In the prefixed part, a bare `<row>` closed by a bare `</row>` is read as a row of
  // the sheet, but `<x:row>` closed by `</row>` is a mismatch, because end tags are compared by
  // their full name.
  const Case cases[] = {
      {"attributes of every kind", "<row r=\"2\" spans=\"1:2\" x14ac:dyDescent=\"0.25\"><c><v>1</v></c></row>",
       "(1,0)=1"},
      {"spaced and quoted otherwise", "<row\tr = '2' ><c><v>1</v></c></row ><row><c><v>2</v></c></row>",
       "(1,0)=1 (2,0)=2"},
      {"a number written with an entity", "<row r=\"&#50;\"><c><v>1</v></c></row>", "(1,0)=1"},
      {"self-closing", "<row r=\"2\" spans=\"1:1\"/><row><c><v>2</v></c></row>", "(2,0)=2"},
      {"declarations", "<row r=\"2\" xmlns:q=\"n\"><c><v>1</v></c></row>", "(1,0)=1"},
      {"a repeated r", "<row r=\"2\" r=\"3\"><c><v>1</v></c></row>",
       "XmlErrorAt { line: 1, column: 33, message: \"duplicate attribute 'r' in <row>\" }"},
      {"a repeated long name", "<row r=\"2\" spans=\"1:1\" spans=\"1:2\"><c><v>1</v></c></row>",
       "XmlErrorAt { line: 1, column: 33, message: \"duplicate attribute 'spans' in <row>\" }"},
      {"a row in a row", "<row r=\"2\"><row r=\"3\"></row></row>",
       "XmlErrorAt { line: 1, column: 44, message: \"unexpected element <row> in <row>\" }"},
      {"an end tag of another element", "<row r=\"2\"><c><v>1</v></c></sheetData>",
       "XmlErrorAt { line: 1, column: 59, message: \"end tag </sheetData> does not match <row>\" }"},
      {"prefixed and bare rows under a prefix",
       "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r=\"2\"><x:c><x:v>1</x:v></x:c></x:row>"
       "<row r=\"3\"><c><v>2</v></c></row></x:sheetData></x:worksheet>",
       "(1,0)=1 (2,0)=2"},
      {"an end tag without the prefix of its start",
       "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r=\"2\"></row></x:sheetData></x:worksheet>",
       "XmlErrorAt { line: 1, column: 52, message: \"end tag </row> does not match <x:row>\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string_view given = c.sheet;
    // Text that starts with "<x:" is taken as a whole part, and anything else is wrapped as the
    // content of sheetData. A new case with prefixed rows must therefore bring its own prefixed
    // root and sheetData.
    auto r = f.scan(given.starts_with("<x:") ? std::string(given)
                                             : fmt::format("<worksheet xmlns=\"m\"><sheetData>{}</sheetData></worksheet>", given));
    EXPECT_EQ(placed_numbers(r), c.cells);
  }
}

// Most cells are read without lexing their tags; every other way of writing
// the same cell must read the same, and a near-plain cell whose value is
// not plain must still reach the general conversion.
TEST(WorksheetScanner, CellsReadTheSameHoweverTheirTagsAreWritten) {
  struct Case {
    const char* cell;
    const char* value;
  };
  // The cells hold the value 1 or a variation of it, so a spelling that is misread changes the
  // visible text. `t="&#115;"` is decoded and works as `t="s"`, but `&#50;` as the value of a cell
  // without a type ends up as the text 2 and not the number. A shared index may be written 01 or
  // with a space after it and still means 1.
  const Case cases[] = {
      {"<c r=\"A1\" t=\"s\"><v>1</v></c>", "Text:one"},
      {"<c r=\"A1\" t=\"s\" ><v>1</v></c>", "Text:one"},
      {"<c r = \"A1\" t=\"s\"><v>1</v></c>", "Text:one"},
      {"<c\n r='A1'\tt='s'><v>1</v ></c >", "Text:one"},
      {"<c r=\"A1\" t=\"s\" r=\"B2\" t=\"n\"><v>1</v></c>",
       "error:XmlErrorAt { line: 2, column: 44, message: \"duplicate attribute 'r' in <c>\" }"},
      {"<c r=\"A1\" x:y=\"1\" t=\"s\" a=\"x>'y\"><v>1</v></c>", "Text:one"},
      {"<c r=\"A1\" t=\"s\" flag><v>1</v></c>", "Text:one"},
      {"<c r=\"A1\" t=\"&#115;\"><v>1</v></c>", "Text:one"},
      {"<c r=\"A1\" t=\"s\"><v>1<!-- x --></v><!-- y --></c>", "Text:one"},
      {"<c r=\"A1\" t=\"s\"><v>01</v></c>", "Text:one"},
      {"<c r=\"A1\" t=\"s\"><v>1 </v></c>", "Text:one"},
      {"<c r=\"A1\"><v>2.50</v></c>", "Number:2.5"},
      {"<c r=\"A1\"><v>&#50;</v></c>", "Text:2"},
      {"<c r=\"A1\"><v>1e3</v></c>", "Number:1000"},
      {"<c r=\"A1\" t=\"s\"><v>4</v></c>", "error:SharedStringOutOfBounds(4)"},
      {"<c r=\"A1\" t=\"b\"><v>1</v></c>", "Bool:true"},
      {"<c r=\"A1\" t=\"str\"><v>1</v></c>", "Text:1"},
      {"<c r=\"A1\" t=\"e\"><v>1</v></c>", "Error:1"},
      {"<c t=\"s\"><v>1</v></c>", "Text:one"},
      {"<c s=1 t=\"s\"><v>1</v></c>",
       "error:XmlErrorAt { line: 2, column: 44, message: \"cell missing address\" }"},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(f.a1(c.cell), c.value);
  }
  // Under a prefix, both the prefixed and the bare names are the sheet's, but
  // an end tag must repeat its start tag's name.
  const Case prefixed[] = {
      {"<x:c r=\"A1\" t=\"s\"><x:v>1</x:v></x:c>", "one"},
      {"<x:c r=\"A1\" t=\"s\"><v>1</v></x:c>", "one"},
      {"<c r=\"A1\" t=\"s\"><x:v>1</x:v></c>", "one"},
      {"<x:c r=\"A1\" t=\"s\"><x:v>1</v></x:c>",
       "unexpected closing tag '</v>' while reading element text"},
  };
  // These rows reuse the Case struct with another kind of outcome: the resolved text alone,
  // without the "Text:" that describe puts in front, or the error's message without its position.
  for (const Case& c : prefixed) {
    SCOPED_TRACE(c.cell);
    auto r = f.scan(fmt::format(
        "<x:worksheet><x:sheetData><x:row>{}</x:row></x:sheetData></x:worksheet>", c.cell));
    // A failed scan and a missing cell both leave a null pointer, so the result is asked first
    // below and a refusal shows its message rather than "none".
    const Cell* read = r ? r->grid.get_cell(0, 0) : nullptr;
    EXPECT_EQ(r ? (read != nullptr ? f.pool.resolve(read->value()->id) : "none") : r.error().text,
              c.value);
  }
}

// A part's bytes after its root, enough that every cell before them is
// followed by more than the longest cell the scanner reads in one pass.
const std::string kTail = "<!-- " + std::string(300, 'x') + " -->";

// Number and shared-string cells written plainly are read in one pass, a
// row's run of them at once, when enough of the part follows them, and the
// general way near the part's end: each must read the same both ways,
// refusals included.
TEST(WorksheetScanner, PlainCellsReadAsTheGeneralWayReadsThem) {
  struct Case {
    const char* rows;     // sheetData's content
    const char* outcome;  // Fixture::cells
  };
  // The place comes from the cell's own address, even when it disagrees with its row: B12 inside
  // row 1 lands at (11,1). In the same case `a0000000001` names A1 again, in lower case and with
  // leading zeros, and its 5 replaces the earlier 1. Where cells have no `r`, the column follows
  // the previous cell: after C2 come D2 and E2. In the refusals, the first cell starts at column
  // 33 + 11 = 44.
  const Case cases[] = {
      {"<row r=\"1\"><c r=\"A1\"><v>4683.02</v></c><c r=\"B1\" s=\"3\"><v>-12</v></c>"
       "<c r=\"C1\" t=\"n\" s=\"12\"><v>+1.5</v></c><c r=\"D1\"><v>123456789.125</v></c></row>",
       "(0,0)=Number:4683.02 (0,1)=Number:-12 (0,2)=Number:1.5 (0,3)=Number:123456789.125"},
      {"<row r=\"1\"><c s=\"1\" t=\"s\" r=\"A1\"><v>2</v></c><c r=\"B1\" t=\"s\"><v>00000001</v></c>"
       "<c t=\"s\" r=\"C1\" s=\"0\"><v>3</v></c></row>",
       "(0,0)=Text:two (0,1)=Text:one (0,2)=Text:three"},
      // Row numbers that change within a row, and ones of many digits.
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B12\"><v>2</v></c><c r=\"C1\"><v>3</v></c>"
       "<c r=\"D123\"><v>4</v></c><c r=\"a0000000001\"><v>5</v></c><c r=\"F00000001\"><v>6</v></c></row>",
       "(0,0)=Number:5 (0,2)=Number:3 (0,5)=Number:6 (11,1)=Number:2 (122,3)=Number:4"},
      {"<row r=\"2\"><c r=\"C2\"><v>1</v></c><c><v>2</v></c><c t=\"s\"><v>0</v></c></row>",
       "(1,2)=Number:1 (1,3)=Number:2 (1,4)=Text:zero"},
      // Values the general way converts.
      {"<row r=\"1\"><c r=\"A1\"><v></v></c><c r=\"B1\"><v> 1</v></c><c r=\"C1\"><v>1e3</v></c>"
       "<c r=\"D1\"><v>0.30000000000000004</v></c><c r=\"E1\"><v>x</v></c>"
       "<c r=\"F1\" t=\"s\"><v>1 </v></c><c r=\"G1\"><v>1.</v></c></row>",
       "(0,1)=Number:1 (0,2)=Number:1000 (0,3)=Number:0.30000000000000004 (0,4)=Text:x (0,5)=Text:one "
       "(0,6)=Number:1"},
      // Numbers past the plain forms: within their reach or beyond it.
      {"<row r=\"1\"><c r=\"A1\"><v>1e-400</v></c><c r=\"B1\"><v>-1.5E+3</v></c>"
       "<c r=\"C1\"><v>12345678901234567890123</v></c>"
       "<c r=\"D1\"><v>0.1000000000000000055511151231257827021181583404541015625</v></c></row>",
       "(0,0)=Number:0 (0,1)=Number:-1500 (0,2)=Number:1.2345678901234568e+22 (0,3)=Number:0.1"},
      {"<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"str\"><v>1</v></c>"
       "<c r=\"C1\" t=\"e\"><v>#N/A</v></c><c r=\"D1\" t=\"&#115;\"><v>1</v></c></row>",
       "(0,0)=Bool:true (0,1)=Text:1 (0,2)=Error:#N/A (0,3)=Text:one"},
      // Tags not quite plain.
      {"<row r=\"1\"><c r=\"A1\"><v>1</v><v>2</v></c><c r=\"B1\"><v>1</v ></c><c r=\"C1\"  s=\"1\"><v>3</v></c>"
       "<c r='D1'><v>4</v></c><c r=\"E1\" cm=\"1\"><v>5</v></c><c r=\"F1\"><v>6</v></c ><c r=\"G1\"></c></row>",
       "(0,0)=Number:2 (0,1)=Number:1 (0,2)=Number:3 (0,3)=Number:4 (0,4)=Number:5 (0,5)=Number:6"},
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>4</v></c></row>", "error:SharedStringOutOfBounds(4)"},
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>99999999</v></c></row>", "error:SharedStringOutOfBounds(99999999)"},
      {"<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>", "error:InvalidAddress(\"A0\")"},
      {"<row r=\"1\"><c r=\"A1\" r=\"B1\"><v>1</v></c></row>",
       "error:XmlErrorAt { line: 1, column: 44, message: \"duplicate attribute 'r' in <c>\" }"},
      {"<row r=\"1\"><c r=\"A1\" t=\"s\" t=\"n\"><v>1</v></c></row>",
       "error:XmlErrorAt { line: 1, column: 44, message: \"duplicate attribute 't' in <c>\" }"},
      {"<row r=\"1\"><c s=\"1\" r=\"A1\" s=\"2\"><v>1</v></c></row>",
       "error:XmlErrorAt { line: 1, column: 44, message: \"duplicate attribute 's' in <c>\" }"},
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><c r=\"A2\"><v>1</v></c>",
       "error:XmlErrorAt { line: 1, column: 72, message: \"unexpected element <c> in <sheetData>\" }"},
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></row>",
       "error:XmlErrorAt { line: 1, column: 84, message: \"end tag </row> does not match <c>\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::string part = fmt::format("<worksheet xmlns=\"m\"><sheetData>{}</sheetData></worksheet>", c.rows);
    Fixture f;
    // Both scans must give the same outcome, positions included; that holds because the tail
    // stands after the root and moves nothing before it. Dropping either line would leave one of
    // the two ways of reading unchecked for the whole table.
    EXPECT_EQ(f.cells(f.scan(part + kTail)), c.outcome);
    EXPECT_EQ(f.cells(f.scan(part)), c.outcome);
  }
}

// Formula cells whose start tags are written plainly go from the one-pass
// reader's reading of their start to the general reading of their content:
// first in a row or after values, shared or not, with or without an
// address, under a prefix, their texts' entities, line ends and bad bytes.
// Each must read as the general way reads it near the part's end.
TEST(WorksheetScanner, FormulaCellsReadAsTheGeneralWayReadsThem) {
  struct Case {
    const char* prefix;   // the sheet's, with its ":"
    const char* rows;     // sheetData's content
    const char* outcome;  // Fixture::cells
  };
  // The filled formulas show that groups are followed across both kinds of reading: C2 lies below
  // C1, so A1+B1 becomes A2+B2, and in group 3 the cells C1, D1 and E1 get B1*2, C1*2 and D1*2. A
  // line end inside a formula, whether a carriage return with a line feed or alone, becomes one
  // line feed. Error offsets count bytes of the formula text: in `"é"&bogus;` the é takes two
  // bytes, so the entity's name covers 5..10.
  const Case cases[] = {
      {"", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v></c>"
           "<c r=\"C1\" s=\"2\"><f t=\"shared\" ref=\"C1:C2\" si=\"0\">A1+B1</f><v>3</v></c></row>"
           "<row r=\"2\"><c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>4</v></c>"
           "<c r=\"D2\" t=\"s\"><f>\"x\"</f><v>1</v></c><c r=\"E2\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
           "<c r=\"F2\"><f/><v>5</v></c></row>",
       "(0,0)=Number:1 (0,1)=Number:2 f=A1*2 (0,2)=Number:3 f=A1+B1 (1,2)=Number:4 f=A2+B2 "
       "(1,3)=Text:one f=\"x\" (1,4)=Text:ab f=\"a\"&\"b\" (1,5)=Number:5"},
      {"", "<row r=\"3\"><c><v>1</v></c><c/><c><f>A3</f><v>1</v></c><c s=\"1\"><f>B3</f></c></row>",
       "(2,0)=Number:1 (2,2)=Number:1 f=A3 (2,3)= f=B3"},
      {"x:", "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c><x:c r=\"B1\"><x:f>A1</x:f><x:v>1</x:v></x:c>"
             "<x:c r=\"C1\" t=\"n\"><x:f>B1</x:f></x:c></x:row>",
       "(0,0)=Number:1 (0,1)=Number:1 f=A1 (0,2)= f=B1"},
      {"", "<row r=\"1\"><c r=\"A1\"><f>B1&gt;\"&#233;\"</f><v>0</v></c><c r=\"B1\"><f>\"\xC3\xA9\"&amp;C1</f></c>"
           "<c r=\"C1\"><f>1&lt;2\r\n+&amp;</f></c><c r=\"D1\"><f>\"\xC3\xA9\"\r</f></c></row>",
       "(0,0)=Number:0 f=B1>\"\xC3\xA9\" (0,1)= f=\"\xC3\xA9\"&C1 (0,2)= f=1<2\n+& (0,3)= f=\"\xC3\xA9\"\n"},
      // A bad byte is reported before a bad entity, wherever each stands.
      {"", "<row r=\"1\"><c r=\"A1\"><f>&bogus;\xFF</f></c></row>",
       "error:XmlErrorAt { line: 1, column: 57, message: \"invalid UTF-8 in formula: invalid utf-8 sequence of 1 "
       "bytes from index 7\" }"},
      {"", "<row r=\"1\"><c r=\"A1\"><f>\"\xC3\xA9\"&bogus;</f></c></row>",
       "error:XmlErrorAt { line: 1, column: 57, message: \"Error while escaping character at range 5..10: "
       "Unrecognized escape symbol: \\\"bogus\\\"\" }"},
      {"", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><c r=\"A2\"><f>1</f></c>",
       "error:XmlErrorAt { line: 1, column: 72, message: \"unexpected element <c> in <sheetData>\" }"},
      {"", "<row r=\"1\"><c r=\"A0\"><f>1</f></c></row>", "error:InvalidAddress(\"A0\")"},
      // Runs of formula cells after values, and content just short of plain,
      // which the general way reads: a second value, text between the
      // children, a value with spaces or of 17 digits, a spaced end tag.
      {"", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:E1\" si=\"3\">A1*2</f>"
           "<v>2</v></c><c r=\"C1\"><f t=\"shared\" si=\"3\"/><v>0.30000000000000004</v></c><c><f t=\"shared\" "
           "si=\"3\"/></c><c r=\"E1\"><f t=\"shared\" si=\"3\"></f><v>5</v></c><c r=\"F1\"><f>A1</f><v>1</v>"
           "<v>6</v></c><c r=\"G1\"><f>A1</f> <v>7</v></c><c r=\"H1\"><f>A1</f><v> 8</v></c>"
           "<c r=\"I1\"><f>A1</f><v>9</v></c ><c r=\"J1\"><f>SUM(A1:I1)</f><v>1e1</v></c></row>",
       "(0,0)=Number:1 (0,1)=Number:2 f=A1*2 (0,2)=Number:0.30000000000000004 f=B1*2 (0,3)= f=C1*2 "
       "(0,4)=Number:5 f=D1*2 (0,5)=Number:6 f=A1 (0,6)=Number:7 f=A1 (0,7)=Number:8 f=A1 (0,8)=Number:9 f=A1 "
       "(0,9)=Number:10 f=SUM(A1:I1)"},
      {"", "<row r=\"1\"><c r=\"A1\"><f>A2</f><v>1</v></c><c r=\"B1\"><f>B2</f><v>2</v></c><c r=\"A0\"><f>C2</f>"
           "<v>3</v></c></row>",
       "error:InvalidAddress(\"A0\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    // A case with a prefix binds it through `xmlns:x`, so the prefix has to be "x:" or empty.
    // Another one would be used in the tags without being declared.
    const std::string ns = *c.prefix == 0 ? "xmlns" : "xmlns:x";
    const std::string part = fmt::format("<{0}worksheet {1}=\"m\"><{0}sheetData>{2}</{0}sheetData></{0}worksheet>",
                                         c.prefix, ns, c.rows);
    Fixture f;
    // As in the test of plain cells, the same part is read with and without the tail. The second
    // scan finds the first one's texts already in the pool, which does not show in the outcome,
    // since formulas and texts are compared resolved.
    EXPECT_EQ(f.cells(f.scan(part + kTail)), c.outcome);
    EXPECT_EQ(f.cells(f.scan(part)), c.outcome);
  }
}

// Under a prefix the bare names are the sheet's too, unless markup
// compatibility skips them: a default namespace that mc:Ignorable lists
// makes a bare `c` or `v` an element to skip. Every spelling of a cell, plain
// or not, must be read or skipped alike.
TEST(WorksheetScanner, BareNamesUnderAPrefixAreSkippedWhereTheirNamespaceIsIgnorable) {
  struct Case {
    const char* spellings[2];  // plain, and one the general way reads
    const char* outcome;       // the grid's shape, then Fixture::cells
  };
  // Binds the default namespace and the prefix `e` to the same URI and lists `e` as ignorable, so
  // an element without a prefix belongs to an ignorable namespace although its own tag says
  // nothing of it. The `x` prefix of the sheet is bound elsewhere and stays readable.
  const std::string ignorable_default =
      " xmlns=\"urn:e\" xmlns:e=\"urn:e\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
      " mc:Ignorable=\"e\"";
  // Each cell stands in C1, so a cell that is read gives the shape 1x3 even when its value is
  // skipped, and one that is skipped whole gives 0x0. With the ignorable default, `<x:c><v>`
  // yields "1x3 ", `<c><x:v>` yields "0x0 ", and the fully prefixed cell still yields 2. The space
  // after the shape stays when no cell follows, so the expected strings end with it. The stray `a`
  // or the space in `<v >` makes the second spelling not plain.
  const struct {
    std::string declarations;
    Case cases[3];
  } setups[] = {
      {"",
       {{{"<x:c r=\"C1\"><v>2</v></x:c>", "<x:c r=\"C1\"><v >2</v></x:c>"}, "1x3 (0,2)=Number:2"},
        {{"<c r=\"C1\"><x:v>2</x:v></c>", "<c r=\"C1\" a><x:v>2</x:v></c>"}, "1x3 (0,2)=Number:2"},
        {{"<x:c r=\"C1\"><x:v>2</x:v></x:c>", "<x:c r=\"C1\" a><x:v >2</x:v></x:c>"}, "1x3 (0,2)=Number:2"}}},
      {ignorable_default,
       {{{"<x:c r=\"C1\"><v>2</v></x:c>", "<x:c r=\"C1\"><v >2</v></x:c>"}, "1x3 "},
        {{"<c r=\"C1\"><x:v>2</x:v></c>", "<c r=\"C1\" a><x:v>2</x:v></c>"}, "0x0 "},
        {{"<x:c r=\"C1\"><x:v>2</x:v></x:c>", "<x:c r=\"C1\" a><x:v >2</x:v></x:c>"}, "1x3 (0,2)=Number:2"}}},
  };
  for (const auto& setup : setups) {
    for (const Case& c : setup.cases) {
      for (const char* cell : c.spellings) {
        SCOPED_TRACE(fmt::format("{} in a root with '{}'", cell, setup.declarations));
        // The tail matters here: with too little of the part after the cell, the plain spelling
        // would also go the general way, and the pair would no longer compare two ways of reading.
        const std::string part = fmt::format(
            "<x:worksheet xmlns:x=\"main\"{}><x:sheetData><x:row r=\"1\">{}</x:row></x:sheetData></x:worksheet>{}",
            setup.declarations, cell, kTail);
        Fixture f;
        const auto r = f.scan(part);
        ASSERT_TRUE(r) << r.error().debug();
        EXPECT_EQ(fmt::format("{}x{} {}", r->grid.nrows(), r->grid.ncols(), f.cells(r)), c.outcome);
      }
    }
  }
}

TEST(WorksheetScanner, CollectsDrawingIdsOnlyWhenAsked) {
  Fixture f;
  // The last id holds a byte that is not UTF-8, which serves both scans: with drawings off the
  // part must be read without complaint, as the ids are not looked at, and with drawings on it
  // must fail. The `<drawing/>` without an id causes no error.
  const std::string xml = sheet("", "<drawing r:id=\"rId1\"/><x:drawing r:id=\"rId2\"/>"
                                    "<drawing/><drawing r:id=\"\xFF\"/>");
  auto off = f.scan(xml, false);
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->drawing_ids.empty());
  auto on = f.scan(xml, true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().text, "invalid UTF-8 in r:id: invalid utf-8 sequence of 1 bytes from index 0");
  // Ids come back in document order and with entities decoded, so `r&amp;2` is returned as "r&2".
  // A prefixed `x:drawing` counts although the sheet itself has no prefix.
  auto ok = f.scan(sheet("", "<drawing r:id=\"rId1\"/><x:drawing r:id=\"r&amp;2\"/>"), true);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->drawing_ids, (std::vector<std::string>{"rId1", "r&2"}));
}

TEST(WorksheetScanner, UnterminatedMarkupFailsAtItsPosition) {
  struct Case {
    std::string xml;
    const char* debug;
  };
  const Case cases[] = {
      {sheet("<c r=\"A1\"><v>1</v></c>") + "\n<!-- trailing",
       "XmlErrorAt { line: 3, column: 1, message: \"unterminated XML comment\" }"},
      {"<worksheet><?pi", "XmlErrorAt { line: 1, column: 12, message: \"unterminated XML "
                          "processing instruction\" }"},
      {"<worksheet><", "XmlErrorAt { line: 1, column: 12, message: \"malformed XML tag\" }"},
      {"<worksheet><row", "XmlErrorAt { line: 1, column: 12, message: \"unterminated XML tag\" }"},
      {"<worksheet><c r=\"A1\"><!-- x", "XmlErrorAt { line: 1, column: 22, message: \"unterminated XML "
                             "comment inside cell\" }"},
      {"<worksheet><c r=\"A1\"><![CDATA[", "XmlErrorAt { line: 1, column: 22, message: \"unterminated CDATA "
                                "inside cell\" }"},
      {"<worksheet><c r=\"A1\"><v>1", "XmlErrorAt { line: 1, column: 26, message: \"unexpected EOF while "
                          "reading element text\" }"},
      {"<worksheet><c r=\"A1\" t=\"inlineStr\"><is><t>ab",
       "XmlErrorAt { line: 1, column: 45, message: \"unexpected EOF while reading <t> text\" }"},
      // Not one document: nothing, text, a truncated or an unclosed root,
      // anything but comments and instructions after it.
      {"", "XmlErrorAt { line: 1, column: 1, message: \"no root element\" }"},
      {"  \n<?xml version=\"1.0\"?><!-- c -->\n",
       "XmlErrorAt { line: 3, column: 1, message: \"no root element\" }"},
      {"hello world", "XmlErrorAt { line: 1, column: 1, message: \"text before the root element\" }"},
      {"</worksheet>", "XmlErrorAt { line: 1, column: 1, message: \"end tag before the root element\" }"},
      {sheet("<c r=\"A1\"><v>1</v></c>").substr(0, 65),
       "XmlErrorAt { line: 2, column: 44, message: \"unexpected EOF before the root element closes\" }"},
      {"<worksheet><sheetData><row><c r=\"A1\"><v>1</v></c></row>",
       "XmlErrorAt { line: 1, column: 56, message: \"unexpected EOF before the root element closes\" }"},
      {"<worksheet><worksheet></worksheet>",
       "XmlErrorAt { line: 1, column: 35, message: \"unexpected EOF before the root element closes\" }"},
      {sheet("") + "<c r=\"A2\"><v>2</v></c>",
       "XmlErrorAt { line: 2, column: 74, message: \"content after the root element\" }"},
      {sheet("") + " trailing", "XmlErrorAt { line: 2, column: 75, message: \"content after the root element\" }"},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto r = f.scan(c.xml);
    // Reading the error of a scan that succeeded would be invalid, so the test stops here. The
    // trace shows which part was accepted.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug(), c.debug);
  }
}

TEST(WorksheetScanner, WriterSheetsRoundTrip) {
  using namespace testing;
  Fixture f;
  // The same strings in the same order as Fixture's table. The writer turns "two" into an index
  // into this list and the scanner looks that index up in the fixture's, so the two lists have to
  // stay in step.
  std::vector<std::string> table{"zero", "one", "two", "three"};
  const std::string xml = XlsxWriter::worksheet_xml(
      {num("A1", 1.5), shared("B1", "two"), inline_str("C1", "in<line"), boolean("A2", true),
       error("B2", "#DIV/0!"), formula("C2", "A1*2", "3")},
      table, "A1:C2");
  auto r = f.scan(xml);
  ASSERT_TRUE(r) << r.error().debug();
  // Six cells were written, one of each kind the writer offers here, and none may be lost or
  // added.
  EXPECT_EQ(r->grid.cell_count(), 6u);
  // Compares ids and not texts: a shared-string cell must hold the very id given in the table,
  // index 2 for "two". The inline string below has no entry there, so it is checked by its
  // resolved text, whose "<" must survive being written and read back.
  EXPECT_EQ(r->grid.get_cell(0, 1)->value()->id, f.shared[2]);
  EXPECT_EQ(f.pool.resolve(r->grid.get_cell(0, 2)->value()->id), "in<line");
  EXPECT_EQ(f.pool.resolve(*r->grid.get_cell(1, 2)->formula()), "A1*2");
}

}  // namespace
}  // namespace gridlark
