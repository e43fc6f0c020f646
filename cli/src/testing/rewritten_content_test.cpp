// Through `gridlark diff`: what a writer chose to store, or an application
// rewrote by itself, is no change. Texts escaped or line ends written
// differently, a text of spaces, a prefixed relationship part, a formula
// whose value one side never computed, references into a sheet that gained
// a row, and empty cell elements past the content all read as the same
// content; a formula edited without a change of value says what changed.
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
using testing::XlsxWriter;

// A worksheet whose sheetData is `rows` as written.
std::string sheet_xml(const std::string& rows) {
  return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
         "</sheetData></worksheet>";
}

// One row: A1 holds `a1`, and the `width` cells after it the formula =A1*2,
// with its value or, where `computed` is false, none.
std::string formula_row(int a1, int width, bool computed) {
  Rows row{{std::to_string(a1)}};
  for (int col = 0; col < width; ++col) row[0].push_back(computed ? "=A1*2|" + std::to_string(2 * a1) : "=A1*2");
  return XlsxWriter().sheet("Data", cells_of(row)).build();
}

// A list whose C column doubles B, its values computed or not; `inserted`
// puts a row above the first, so every formula reads one row lower.
std::string doubled_list(bool inserted, bool computed) {
  Rows rows;
  auto add = [&](const std::string& label, int v) {
    const std::string r = std::to_string(rows.size() + 1);
    const std::string value = computed ? "|" + std::to_string(2 * v) : "";
    rows.push_back({label, std::to_string(v), "=B" + r + "*2" + value});
  };
  if (inserted) add("first", 0);
  for (int v = 1; v <= 4; ++v) add("item " + std::to_string(v), v);
  return XlsxWriter().sheet("Data", cells_of(rows)).build();
}

// One sheet "Data" and the shared strings `texts` (each written as is).
std::string book(const std::string& rows, const std::vector<std::string>& texts = {}) {
  XlsxWriter writer;
  writer.sheet_xml("Data", sheet_xml(rows));
  if (!texts.empty()) {
    std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (const std::string& t : texts) sst += "<si><t xml:space=\"preserve\">" + t + "</t></si>";
    writer.part("xl/sharedStrings.xml", sst + "</sst>");
  }
  return writer.build();
}

// The sheet kept at a part that only its relationship names, in a
// relationship part written under a prefix.
std::string prefixed_relationship_book(const std::string& rows) {
  return XlsxWriter()
      .sheet_xml("Data", sheet_xml(""))
      .omit("xl/worksheets/sheet1.xml")
      .part("xl/worksheets/data.xml", sheet_xml(rows))
      .part("xl/_rels/workbook.xml.rels",
            "<ns0:Relationships xmlns:ns0=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<ns0:Relationship Id=\"rId1\" Target=\"worksheets/data.xml\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" />"
            "</ns0:Relationships>")
      .build();
}

// A summary over a list: its B1 is the list's last amount, which a name
// points at too, and its B2 the list's total. `inserted` puts a row of 15
// above the list's second one, inside the total's range.
std::string summary_over_data(bool inserted, const std::string& data_name = "Data",
                              const std::string& summary_name = "Summary") {
  Rows data{{"Item", "Amount"}, {"a", "10"}, {"b", "20"}, {"c", "30"}};
  if (inserted) data.insert(data.begin() + 2, {"new", "15"});
  const std::string last = std::to_string(data.size());
  const std::string total = inserted ? "75" : "60";
  return XlsxWriter()
      .sheet(data_name, cells_of(data))
      .sheet(summary_name, cells_of({{"Last", "=" + data_name + "!B" + last + "|30"},
                                     {"Total", "=SUM(" + data_name + "!B2:B" + last + ")|" + total}}))
      .defined_name("LastAmount", data_name + "!$B$" + last)
      .defined_name("Rate", data_name + "!$B$2", 0)
      .build();
}

TEST(RewrittenContent, ReportsOnlyWhatTheContentChanged) {
  struct Case {
    const char* name;
    std::string old_xlsx, new_xlsx;
    Lines lines;
  };
  const Case cases[] = {
      {"a CR escaped in either case or written as a reference",
       book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>",
            {"a_x000D_b", "c_x005F_x0041_"}),
       book("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a&#13;b</t></is></c>"
            "<c r=\"B1\" t=\"str\"><v>c_x005F_x0041_</v></c></row>"),
       {}},
      {"an escape decoded where a character really changed",
       book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", {"a_x000d_b"}),
       book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", {"a_x0009_b"}),
       {"Cell A1: \"a\\rb\" → \"a\\tb\""}},
      {"a formula or inline string of spaces",
       book("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>   </v></c>"
            "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  </t></is></c></row>"),
       book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>", {"   ", "  "}),
       {}},
      {"line ends written CR LF or CR",
       book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>IF(A1=\"\",\r\n1,\r2)</f><v>2</v></c></row>",
            {"one\r\ntwo"}),
       book("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>one\ntwo</t></is></c>"
            "<c r=\"B1\"><f>IF(A1=\"\",\n1,\n2)</f><v>2</v></c></row>"),
       {}},
      {"a CR written as a reference stays a CR",
       book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", {"one&#13;\ntwo"}),
       book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", {"one\r\ntwo"}),
       {"Cell A1: \"one\\r\\ntwo\" → \"one\\ntwo\""}},
      {"a relationship part written under a prefix",
       book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
       prefixed_relationship_book("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"),
       {"Cell A1: 1 → 2"}},
      {"formulas whose values one side never computed",
       book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f></c><c r=\"C1\"><f>A1+1</f></c></row>"),
       book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v></c>"
            "<c r=\"C1\"><f>A1+2</f><v>3</v></c></row>"),
       {"Cell C1: <empty> → 3"}},
      {"a formula edited without a change of value",
       book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*1</f><v>1</v></c></row>"),
       book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1^2</f><v>1</v></c></row>"),
       {"Cell B1: 1 → 1", "  old formula: =A1*1", "  new formula: =A1^2"}},
      {"a formula edited where neither side stores a value",
       book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*1</f></c></row>"),
       book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1^2</f></c></row>"),
       {"Cell B1: <empty> → <empty>", "  old formula: =A1*1", "  new formula: =A1^2"}},
      {"empty cell elements past the content",
       book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>3</v></c><c r=\"V1\" s=\"3\"/></row>"
            "<row r=\"9\"><c r=\"B9\" s=\"3\"/></row>"),
       book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>3</v></c><c r=\"V1\" s=\"3\"></c></row>"
            "<row r=\"9\"><c r=\"B9\" s=\"3\"></c></row>"),
       {}},
      {"formulas re-addressed on their own sheet whose values one side never computed",
       doubled_list(false, false), doubled_list(true, true), {"Row 1: ADDED"}},
      {"a row too wide to be replaced by formulas whose values one side never computed",
       formula_row(1, 70, false), formula_row(5, 70, true), {"Cell A1: 1 → 5"}},
      {"references into a sheet that gained a row, in formulas and names; the total's value still counts",
       summary_over_data(false), summary_over_data(true), {"Row 3: ADDED", "Cell B2: 60 → 75"}},
      {"the same from a sheet diffed before the one it points into",
       summary_over_data(false, "Data", "Brief"), summary_over_data(true, "Data", "Brief"),
       {"Cell B2: 60 → 75", "Row 3: ADDED"}},
      {"a renamed sheet's references and scoped names",
       summary_over_data(false), summary_over_data(false, "Sales"), {"Sheet renamed: \"Data\" -> \"Sales\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ReportLines report = testing::diff_report_lines(c.old_xlsx, c.new_xlsx);
    EXPECT_EQ(report.lines, c.lines);
    EXPECT_EQ(report.exit_code, c.lines.empty() ? 0 : 1);
  }
}

}  // namespace
}  // namespace gridlark
