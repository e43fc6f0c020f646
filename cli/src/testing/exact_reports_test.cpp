// Reports that say exactly what changed, through `gridlark diff`: sheets
// renamed while the sheetIds were renumbered, a sheet filled from empty,
// repeated keys in database mode, names that belong to an extension list,
// formulas written without a cached value, and numbers that differ beyond
// the tenth decimal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::cells_of;
using testing::diff_report_lines;
using testing::Lines;
using testing::Rows;
using testing::TestCell;
using testing::XlsxWriter;

// Callers pass the same name for both sides of a diff, which keeps lines about renamed, added or
// removed sheets out of reports that are about cells and rows.
std::string workbook_of(const std::string& name, const Rows& rows) {
  return XlsxWriter().sheet(name, cells_of(rows)).build();
}

// In the new workbooks Notes has sheetId 1, which was Data's, and the sheet with the new name has
// sheetId 2, which was Notes'. Neither name nor sheetId leads from Data to Facts; only the cells
// do.
TEST(ExactReports, ARenamedSheetMovedBehindAnotherStaysOneSheet) {
  // The test writer numbers sheetIds by position, as common libraries do:
  // Data was sheet 1 and Facts is sheet 2.
  const Rows notes = {{"remember"}};
  const Rows data = {{"id", "qty"}, {"1", "10"}, {"2", "20"}, {"3", "30"}};
  // One cell differs from the old table, 20 against 25 in B3, so the sheets are still clearly the
  // same table.
  const Rows facts = {{"id", "qty"}, {"1", "10"}, {"2", "25"}, {"3", "30"}};
  // As many rows as the old table but no cell text in common, so this sheet must not be taken for
  // Data under a new name.
  const Rows other = {{"city"}, {"Oslo"}, {"Rome"}, {"Lima"}};
  const std::string old_xlsx = XlsxWriter().sheet("Data", cells_of(data)).sheet("Notes", cells_of(notes)).build();
  struct Case {
    const char* name;
    std::string new_xlsx;
    Lines lines;
  };
  const Case cases[] = {
      {"renamed, moved and edited", XlsxWriter().sheet("Notes", cells_of(notes)).sheet("Facts", cells_of(facts)).build(),
       {"Sheet renamed: \"Data\" -> \"Facts\"", "Cell B3: 20 → 25"}},
      {"replaced by another table", XlsxWriter().sheet("Notes", cells_of(notes)).sheet("Cities", cells_of(other)).build(),
       {"Sheet \"Cities\": ADDED", "Sheet \"Data\": REMOVED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_report_lines(old_xlsx, c.new_xlsx).lines, c.lines);
  }
}

// Every renamed sheet here keeps its cells unchanged, so a correct pairing leaves only the rename
// line, and a wrong one would bring cell or row lines with it.
TEST(ExactReports, RenamedSheetsPairWithTheirOwnCellsNotWithTheirPosition) {
  // sheetIds follow the tab order, so the sheetId of a renamed sheet may now
  // be another sheet's.
  const Rows sales = {{"Region", "Sales"}, {"R1", "100"}, {"R2", "200"}, {"R3", "300"}};
  const Rows costs = {{"Item", "Cost", "Vendor"}, {"I1", "7", "V1"}, {"I2", "14", "V2"}};
  const Rows march = {{"Date", "Amount"}, {"2024-03-01", "10"}, {"2024-03-02", "20"}};
  // April has the headers and the shape of March, and its 30 also occurs in Summary. It is still a
  // new sheet, though it takes sheetId 2, which was Summary's.
  const Rows april = {{"Date", "Amount"}, {"2024-04-01", "30"}, {"2024-04-02", "40"}};
  const Rows summary = {{"Month", "Total"}, {"2024-03", "30"}};
  const std::string months = XlsxWriter().sheet("2024-03", cells_of(march)).sheet("Summary", cells_of(summary)).build();
  struct Case {
    const char* name;
    std::string old_xlsx, new_xlsx;
    Lines lines;
  };
  // In the first case Sales and Costs had sheetIds 1 and 2, and their cells are now under 2 and 1.
  // Pairing by sheetId would report Sales as renamed to "Expenses 2024" with its contents
  // replaced. In the other two the inserted sheet takes sheetId 2 and pushes Summary's cells to 3.
  const Case cases[] = {
      {"both renamed, the second moved to the front",
       XlsxWriter().sheet("Sales", cells_of(sales)).sheet("Costs", cells_of(costs)).build(),
       XlsxWriter().sheet("Expenses 2024", cells_of(costs)).sheet("Revenue 2024", cells_of(sales)).build(),
       {"Sheet renamed: \"Costs\" -> \"Expenses 2024\"", "Sheet renamed: \"Sales\" -> \"Revenue 2024\""}},
      {"renamed, a new sheet inserted before it", months,
       XlsxWriter()
           .sheet("2024-03", cells_of(march))
           .sheet("Notes", cells_of({{"hello"}}))
           .sheet("Overview", cells_of(summary))
           .build(),
       {"Sheet \"Notes\": ADDED", "Sheet renamed: \"Summary\" -> \"Overview\""}},
      {"renamed, the month copied before it", months,
       XlsxWriter()
           .sheet("2024-03", cells_of(march))
           .sheet("2024-04", cells_of(april))
           .sheet("Overview", cells_of(summary))
           .build(),
       {"Sheet \"2024-04\": ADDED", "Sheet renamed: \"Summary\" -> \"Overview\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_report_lines(c.old_xlsx, c.new_xlsx).lines, c.lines);
  }
}

// Gained cells can be told as cells, rows or a column, and the cases fix which one is expected for
// which shape of change.
TEST(ExactReports, CellsGainedByASheetAreReportedWhereTheyAre) {
  const Rows table = {{"Item", "Cost"}, {"Rent", "10"}, {"Power", "20"}};
  struct Case {
    const char* name;
    Rows old_rows, new_rows;
    Lines lines;
  };
  // A blank row inside the filled sheet gets no line: rows 1 and 3 are reported, row 2 is not. The
  // empty text in C2 is no gained cell either, so the lines start at D2. A single cell in a new
  // column is reported as a cell, as with C1 or C2, while two cells lost from column C make one
  // "Column C: REMOVED".
  const Case cases[] = {
      {"empty sheet filled", {}, {{"Item", "Cost"}, {}, {"Rent", "10"}},
       {"Row 1: ADDED", "Row 3: ADDED"}},
      {"filled sheet emptied", {{"Item", "Cost"}, {}, {"Rent", "10"}}, {},
       {"Row 1: REMOVED", "Row 3: REMOVED"}},
      {"a row gains cells", table, {{"Item", "Cost"}, {"Rent", "10", "", "a", "b", "c", "d"}, {"Power", "20"}},
       {"Cell D2: <empty> → \"a\"", "Cell E2: <empty> → \"b\"", "Cell F2: <empty> → \"c\"",
        "Cell G2: <empty> → \"d\""}},
      {"a row gains cells, a row appended", table,
       {{"Item", "Cost", "Note"}, {"Rent", "10"}, {"Power", "20"}, {"Water", "30"}},
       {"Cell C1: <empty> → \"Note\"", "Row 4: ADDED"}},
      {"a row gains a cell, a row inserted", table,
       {{"Item", "Cost"}, {"Rent", "10", "paid"}, {"Gas", "5"}, {"Power", "20"}},
       {"Cell C2: <empty> → \"paid\"", "Row 3: ADDED"}},
      {"a column of two cells past the new width is one column removed",
       {{"Item", "Cost", "Note"}, {"Rent", "10", "paid"}, {"Power", "20"}}, table, {"Column C: REMOVED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_report_lines(workbook_of("Data", c.old_rows), workbook_of("Data", c.new_rows)).lines, c.lines);
  }
}

// Key 2 stands on two rows, so the key alone cannot say which old row belongs to which new one;
// the other cells have to decide.
TEST(ExactReports, RepeatedKeysWithTheSameRowsAreNoDifference) {
  const Rows table = {{"id", "qty", "city"}, {"1", "10", "Oslo"}, {"2", "20", "Rome"}, {"2", "21", "Lima"},
                      {"3", "30", "Pune"}};
  // The two rows of key 2 also change their order between themselves: Lima now comes before Rome.
  // Pairing them in the order they appear would report false edits.
  const Rows reordered = {{"id", "qty", "city"}, {"2", "21", "Lima"}, {"1", "10", "Oslo"}, {"3", "30", "Pune"},
                          {"2", "20", "Rome"}};
  const Rows edited = {{"id", "qty", "city"}, {"1", "10", "Oslo"}, {"2", "20", "Rome"}, {"2", "22", "Lima"},
                       {"3", "30", "Pune"}};
  // Column A holds the ids, the 2 among them twice.
  const std::vector<std::string> keyed = {"--database", "--keys", "A"};
  const auto same = diff_report_lines(workbook_of("Data", table), workbook_of("Data", table), keyed);
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_EQ(same.lines, Lines{});
  // Moved rows count for nothing when rows are matched by key, so the command ends with 0 as it
  // does for identical files.
  const auto moved = diff_report_lines(workbook_of("Data", table), workbook_of("Data", reordered), keyed);
  EXPECT_EQ(moved.exit_code, 0);
  EXPECT_EQ(moved.lines, Lines{});
  const auto changed = diff_report_lines(workbook_of("Data", table), workbook_of("Data", edited), keyed);
  EXPECT_EQ(changed.exit_code, 1);
  // The Rome rows are equal and pair off, which leaves 21 against 22 for Lima as the one edit. The
  // cluster line is expected only here: the equal tables above repeat the same key and report
  // nothing.
  EXPECT_EQ(changed.lines, (Lines{"Duplicate key cluster: key=[2] left_rows=2 right_rows=2", "Cell B4: 21 → 22"}));
}

// The workbook part of one sheet "Data" with one name, and the extension
// list an add-in leaves: x14 definedName entries that describe its functions.
std::string workbook_with_extension_names(const std::string& function_name) {
  // Both kinds of entry have the local name definedName and differ only in namespace and place. A
  // reader that ignores the prefix would take the function name for a named range beside Rate. The
  // function name is inserted unescaped, so it must be plain text.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
         "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
         "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
         "<definedNames><definedName name=\"Rate\">Data!$A$1</definedName></definedNames>"
         "<extLst><ext uri=\"{1A2B}\"><x14:definedNames><x14:definedName name=\"" +
         function_name +
         "\"><x14:argumentDescriptions count=\"1\"><x14:argumentDescription index=\"1\">value"
         "</x14:argumentDescription></x14:argumentDescriptions></x14:definedName></x14:definedNames></ext></extLst>"
         "</workbook>";
}

// The two workbooks differ only in TAXED against NET inside the extension list. Reading those
// entries as named ranges would turn that into one name removed and one added.
TEST(ExactReports, NamesOfAnExtensionListAreNotNamedRanges) {
  const std::vector<TestCell> cells = cells_of({{"0.05"}});
  const std::string old_xlsx =
      XlsxWriter().sheet("Data", cells).part("xl/workbook.xml", workbook_with_extension_names("TAXED")).build();
  const std::string new_xlsx =
      XlsxWriter().sheet("Data", cells).part("xl/workbook.xml", workbook_with_extension_names("NET")).build();
  const std::string plain = XlsxWriter().sheet("Data", cells).defined_name("Rate", "Data!$A$1").build();
  EXPECT_EQ(diff_report_lines(old_xlsx, new_xlsx).lines, Lines{});
  // The plain workbook has Rate but no extension list. This comparison also guards against the
  // opposite mistake, skipping Rate together with the extension names, which the comparison of the
  // two extended workbooks could not show.
  EXPECT_EQ(diff_report_lines(old_xlsx, plain).lines, Lines{});
}

// The formula is the same on both sides of a case, so only the way its value is stored, or left
// out, can cause a line.
TEST(ExactReports, AFormulaWithoutACachedValueHasNoValue) {
  // Libraries write an empty <v> for a formula they did not compute.
  const TestCell uncomputed = testing::formula("C1", "A1*B1", "");
  const TestCell no_value{"C1", TestCell::Type::Empty, "", "A1*B1"};
  const TestCell computed = testing::formula("C1", "A1*B1", "6");
  const TestCell empty_text{"C1", TestCell::Type::FormulaString, "", "A1&B1"};
  const TestCell no_text{"C1", TestCell::Type::Empty, "", "A1&B1"};
  // Only C1 varies between the workbooks. With A1 at 2 and B1 at 3, the value 6 stored by the
  // computed cell is the true result of A1*B1.
  const auto workbook = [](const TestCell& c1) {
    return XlsxWriter().sheet("Data", {testing::num("A1", 2), testing::num("B1", 3), c1}).build();
  };
  struct Case {
    const char* name;
    TestCell old_cell, new_cell;
    Lines lines;
  };
  // The text formula has a case of its own because its empty value could be read as a text of no
  // characters, which would then differ from no value at all.
  const Case cases[] = {
      // The same formula with its value unknown on one side is no edit:
      // the old value was not different, only not stored.
      {"empty <v> against none", uncomputed, no_value, {}},
      {"empty <v> against a computed value", uncomputed, computed, {}},
      {"text formula's empty <v> against none", empty_text, no_text, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_report_lines(workbook(c.old_cell), workbook(c.new_cell)).lines, c.lines);
  }
}

// Rounded to ten decimals, 1e-20 and 2e-20 are both 0, and the line would show no visible change.
// The second cell checks that ordinary numbers stay short: 2.5, without padding zeros.
TEST(ExactReports, NumbersThatDifferBeyondTenDecimalsShowTheirShortestForms) {
  EXPECT_EQ(diff_report_lines(workbook_of("Data", {{"1e-20", "2.5"}}), workbook_of("Data", {{"2e-20", "3.5"}})).lines,
            (Lines{"Cell A1: 1e-20 → 2e-20", "Cell B1: 2.5 → 3.5"}));
}

}  // namespace
}  // namespace gridlark
