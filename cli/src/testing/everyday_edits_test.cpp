// Everyday edits through `gridlark diff`, as a user makes them: an edited
// row stays an edited row beside inserted and deleted ones, and sheets keep
// their names when the workbook's writer renumbers their sheetIds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::cells_of;
using testing::Lines;
using testing::Rows;
using testing::TestCell;
using testing::XlsxWriter;

// Only the lines are passed on and the exit code in the same result is dropped, so the tests of
// this file pin down what is reported, not how the command ends.
Lines report_lines(const std::string& old_xlsx, const std::string& new_xlsx) {
  return testing::diff_report_lines(old_xlsx, new_xlsx).lines;
}

// The header always takes sheet row 1, so the first person is in row 2 and the second in row 3.
// That is why Alan, second in a new list, is expected as "Row 3: ADDED".
Rows staff(std::initializer_list<std::vector<std::string>> people) {
  Rows rows{{"Name", "Team", "Since"}};
  rows.insert(rows.end(), people.begin(), people.end());
  return rows;
}

// A row of `width` cells, each its own text.
std::vector<std::string> wide_row(std::size_t width, const std::string& stem) {
  // The column number keeps the cells of a row distinct: width 4 and stem "a" give a0, a1, a2, a3.
  // With the stems used here, two rows of different stems have no text in common.
  std::vector<std::string> row;
  for (std::size_t col = 0; col < width; ++col) row.push_back(stem + std::to_string(col));
  return row;
}

// Only the third row depends on the stem, so two sheets of one width differ in every cell of row 3
// and nowhere else. A stem already used by another row would make two rows equal and blur which
// one was replaced.
Rows wide_sheet(std::size_t width, const std::string& replaced_stem) {
  return {wide_row(width, "head"), wide_row(width, "a"), wide_row(width, replaced_stem), wide_row(width, "c")};
}

// The full list of lines is compared in every case, so a report that finds the edit but adds a
// needless line fails as well.
TEST(EverydayEdits, AnEditedRowStaysAnEditedRow) {
  struct Case {
    const char* name;
    Rows old_rows, new_rows;
    Lines lines;
  };
  Rows list_old, list_new;
  // The value 55 is the sixth row, hence A6. Its new value 56 also stands in row 7, so the new
  // list holds 56 twice, and matching rows by value alone could pair the old 56 with the edited
  // row instead of its own.
  for (int value = 50; value < 60; ++value) {
    list_old.push_back({std::to_string(value)});
    list_new.push_back({std::to_string(value == 55 ? 56 : value)});
  }
  // Cell lines and added rows count in the new sheet, removed rows in the old one. With Alan
  // inserted above her, Grace goes from row 3 to row 4 and her edit is B4; with Grace deleted,
  // Joan's edit is B3 beside "Row 3: REMOVED". In the totals cases the formula's range grows too,
  // yet the one line expected for that cell shows the values after the bar, 60 → 100.
  const Case cases[] = {
      {"one-column list, one edit", list_old, list_new, {"Cell A6: 55 → 56"}},
      {"one-row sheet, one edit", {{"0", "1", "2", "3", "4", "5"}}, {{"0", "1", "2", "30", "4", "5"}}, {"Cell D1: 3 → 30"}},
      {"blank to 0 in a two-row sheet", {{"Item", "Qty"}, {"Pens"}}, {{"Item", "Qty"}, {"Pens", "0"}},
       {"Cell B2: <empty> → 0"}},
      {"row inserted directly above an edited row",
       staff({{"Ada", "Eng", "2019"}, {"Grace", "Eng", "2021"}, {"Joan", "Ops", "2022"}}),
       staff({{"Ada", "Eng", "2019"}, {"Alan", "Support", "2025"}, {"Grace", "Ops", "2021"}, {"Joan", "Ops", "2022"}}),
       {"Cell B4: \"Eng\" → \"Ops\"", "Row 3: ADDED"}},
      {"row inserted directly below an edited row",
       staff({{"Ada", "Eng", "2019"}, {"Grace", "Eng", "2021"}, {"Joan", "Ops", "2022"}}),
       staff({{"Ada", "Eng", "2019"}, {"Grace", "Ops", "2021"}, {"Alan", "Support", "2025"}, {"Joan", "Ops", "2022"}}),
       {"Cell B3: \"Eng\" → \"Ops\"", "Row 4: ADDED"}},
      {"row deleted next to an edited row",
       staff({{"Ada", "Eng", "2019"}, {"Grace", "Eng", "2021"}, {"Joan", "Ops", "2022"}, {"Alan", "Support", "2025"}}),
       staff({{"Ada", "Eng", "2019"}, {"Joan", "Sales", "2022"}, {"Alan", "Support", "2025"}}),
       {"Cell B3: \"Ops\" → \"Sales\"", "Row 3: REMOVED"}},
      {"row inserted above a totals row whose value changed",
       {{"Item", "Cost"}, {"Rent", "10"}, {"Power", "20"}, {"Water", "30"}, {"Total", "=SUM(B2:B4)|60"}},
       {{"Item", "Cost"}, {"Rent", "10"}, {"Power", "20"}, {"Water", "30"}, {"Phone", "40"}, {"Total", "=SUM(B2:B5)|100"}},
       {"Cell B6: 60 → 100", "Row 5: ADDED"}},
      {"a row inserted on a small sheet whose other rows were all edited",
       {{"Item", "Cost"}, {"Rent", "10"}, {"Total", "=SUM(B2:B2)|10"}},
       {{"Item", "Cost"}, {"Power", "20"}, {"Rent", "15"}, {"Total", "=SUM(B2:B3)|35"}},
       {"Cell B3: 10 → 15", "Cell B4: 10 → 35", "Row 2: ADDED"}},
      {"column inserted beside an edited column",
       {{"id", "name", "team"}, {"1", "Ada", "Eng"}, {"2", "Grace", "Eng"}, {"3", "Joan", "Ops"}},
       {{"id", "since", "name", "team"}, {"1", "2019", "Ada", "Eng"}, {"2", "2021", "Grace", "Eng"},
        {"3", "2022", "Joana", "Ops"}},
       {"Cell C4: \"Joan\" → \"Joana\"", "Column B: ADDED"}},
      // Four edits would make a longer report than the two rows.
      {"row replaced by a different row of the same width: removed and added", wide_sheet(4, "b"),
       wide_sheet(4, "x"), {"Row 3: ADDED", "Row 3: REMOVED"}},
      {"row replaced on a sheet of 64 columns", wide_sheet(64, "b"), wide_sheet(64, "x"), {"Row 3: REPLACED"}},
      {"unequal stretches with nothing similar stay removed and added",
       {{"k", "1", "2"}, {"p", "q", "r"}, {"z", "9", "8"}},
       {{"k", "1", "2"}, {"s", "t", "u"}, {"v", "w", "x"}, {"z", "9", "8"}},
       {"Row 2: ADDED", "Row 3: ADDED", "Row 2: REMOVED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both workbooks name their sheet "Data", so pairing the sheets is no part of these cases and
    // a line about a sheet would be a failure.
    EXPECT_EQ(report_lines(XlsxWriter().sheet("Data", cells_of(c.old_rows)).build(),
                           XlsxWriter().sheet("Data", cells_of(c.new_rows)).build()),
              c.lines);
  }
}

// A workbook part naming its sheets with these sheetIds, in order.
std::string workbook_xml(const std::vector<std::pair<std::string, int>>& sheets) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
  for (std::size_t n = 0; n < sheets.size(); ++n) {
    // The relationship id follows the position in the list, from rId1 on, while the sheetId is
    // free: {"Data", 7} gives sheetId 7 with rId1. The name goes into the attribute unescaped, so
    // it must hold no quote, ampersand or angle bracket.
    xml += "<sheet name=\"" + sheets[n].first + "\" sheetId=\"" + std::to_string(sheets[n].second) + "\" r:id=\"rId" +
           std::to_string(n + 1) + "\"/>";
  }
  return xml + "</sheets></workbook>";
}

TEST(EverydayEdits, SheetsKeepTheirNamesWhenSheetIdsAreRenumbered) {
  // The test writer numbers sheetIds 1, 2, ... by position, as common
  // libraries do.
  const std::vector<TestCell> notes = cells_of({{"remember"}});
  // The three sheets have no cell text in common, so a sheet paired with the wrong partner cannot
  // pass for an unchanged one.
  const std::vector<TestCell> data = cells_of({{"x", "1"}, {"y", "2"}});
  const std::vector<TestCell> summary = cells_of({{"total", "3"}});
  struct Case {
    const char* name;
    std::string old_xlsx, new_xlsx;
    Lines lines;
  };
  // Removing Notes turns the sheetIds of Data and Summary from 2 and 3 into 1 and 2. Pairing by
  // sheetId would set Notes against Data and Data against Summary, and report Summary as lost. The
  // empty lists state that a new tab order or a new sheetId under the same name is no difference.
  const Case cases[] = {
      {"first of three removed",
       XlsxWriter().sheet("Notes", notes).sheet("Data", data).sheet("Summary", summary).build(),
       XlsxWriter().sheet("Data", data).sheet("Summary", summary).build(),
       {"Sheet \"Notes\": REMOVED"}},
      {"pure rename, sheetIds kept",
       XlsxWriter().sheet("Data", data).sheet("Summary", summary).build(),
       XlsxWriter().sheet("Facts", data).sheet("Summary", summary).build(),
       {"Sheet renamed: \"Data\" -> \"Facts\""}},
      {"reordered", XlsxWriter().sheet("Data", data).sheet("Summary", summary).build(),
       XlsxWriter().sheet("Summary", summary).sheet("Data", data).build(), {}},
      {"kept under its name, sheetId changed", XlsxWriter().sheet("Data", data).build(),
       XlsxWriter().sheet("Data", data).part("xl/workbook.xml", workbook_xml({{"Data", 7}})).build(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report_lines(c.old_xlsx, c.new_xlsx), c.lines);
  }
}

}  // namespace
}  // namespace gridlark
