// What a worksheet or shared-string part may hold, through the built
// binary: a cell and an inline string hold only their own children (an
// unknown one would drop a value unseen), markup compatibility skips what
// it lists and reads alternatives through their fallback, an attribute the
// scanner reads stands once, and a package that names no main document is
// read from its usual place with a warning that leaves the result whole.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "cli/src/testing/scratch_dir_test.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::inline_str;
using testing::num;
using testing::run_gridlark;
using testing::RunResult;
using testing::shared;
using testing::XlsxWriter;

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kMcNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";

class WorksheetMarkup : public testing::ScratchDirTest {};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The root's start tag; `declarations` are added to it.
std::string root(const std::string& declarations) {
  return std::string("<worksheet xmlns=\"") + kMainNs + "\"" + declarations + ">";
}

// Declares x14 as ignorable under the markup-compatibility prefix `mc`.
std::string ignorable_x14(const std::string& mc = "mc", const std::string& mc_ns = kMcNs) {
  return " xmlns:" + mc + "=\"" + mc_ns + "\" xmlns:x14=\"urn:x14\" " + mc + ":Ignorable=\"x14\"";
}

// A worksheet part around `sheet_data`, the children of its sheetData, and
// `after`, what follows sheetData.
std::string worksheet(const std::string& sheet_data, const std::string& declarations = "",
                      const std::string& after = "") {
  return root(declarations) + "<sheetData>" + sheet_data + "</sheetData>" + after + "</worksheet>";
}

// The error text of `sheet_xml` refused at the first byte of `at` in it (the
// part is one line).
std::string error_at(const std::string& sheet_xml, const std::string& at, const std::string& message) {
  return "invalid XML in 'xl/worksheets/sheet1.xml' at line 1, column " + std::to_string(sheet_xml.find(at) + 1) +
         ": " + message;
}

// A cell holds f, v, is and extLst; an inline string its texts, runs and
// phonetic runs. Anything else there is refused at the element, and what
// those may hold is read as written.
TEST_F(WorksheetMarkup, CellsAndInlineStringsHoldOnlyTheirOwnChildren) {
  const std::string good = write("good.xlsx", XlsxWriter().sheet("Data", {num("A1", 1), inline_str("B1", "abx")}).build());
  const std::string a1 = "<c r=\"A1\"><v>1</v></c>";
  struct Case {
    const char* name;
    std::string row;  // the rest of row 1, after A1
    std::string at;   // where it is refused
    const char* message;
  };
  const Case refused[] = {
      {"a value element in capitals", "<c r=\"B1\"><V>2</V></c>", "<V>", "unexpected element <V> in <c>"},
      {"a value below another child", "<c r=\"B1\"><x><v>2</v></x></c>", "<x>", "unexpected element <x> in <c>"},
      {"a text element in capitals", "<c r=\"B1\" t=\"inlineStr\"><is><T>hi</T></is></c>", "<T>",
       "unexpected element <T> in <is>"},
      {"formatting outside the run properties", "<c r=\"B1\" t=\"inlineStr\"><is><r><b/><t>hi</t></r></is></c>",
       "<b/>", "unexpected element <b> in <r>"},
      {"a run in a phonetic run", "<c r=\"B1\" t=\"inlineStr\"><is><rPh><r><t>x</t></r></rPh></is></c>",
       "<r><t>x", "unexpected element <r> in <rPh>"},
      {"a self-closing stranger", "<c r=\"B1\"><v>2</v><foo/></c>", "<foo/>", "unexpected element <foo> in <c>"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string xml = worksheet("<row r=\"1\">" + a1 + c.row + "</row>");
    const RunResult run = run_gridlark({"diff", good, write("bad.xlsx", XlsxWriter().sheet_xml("Data", xml).build())});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(has(run.err, error_at(xml, c.at, c.message))) << run.err;
    EXPECT_EQ(run.out, "");
  }

  // Read as the good book holds them: the extension list's value is not the
  // cell's, run properties hold no text, a phonetic run's text follows.
  const std::string held =
      worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v><extLst><ext uri=\"u\"><v>9</v></ext></extLst></c>"
                "<c r=\"B1\" t=\"inlineStr\"><is><r><rPr><b/><t>no</t></rPr><t>a</t></r><t>b</t>"
                "<rPh sb=\"0\" eb=\"1\"><t>x</t></rPh><phoneticPr fontId=\"1\"><t>no</t></phoneticPr></is></c></row>");
  const RunResult same = run_gridlark({"diff", good, write("held.xlsx", XlsxWriter().sheet_xml("Data", held).build())});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_TRUE(has(same.out, "No differences found.")) << same.out;
}

// Elements of a namespace mc:Ignorable lists are skipped with what they
// hold, below the element that lists it; an alternative is read through
// its fallback. Without the markup-compatibility namespace, or outside the
// listing element, they are refused as before.
TEST_F(WorksheetMarkup, MarkupCompatibilitySkipsWhatItListsAndReadsTheFallback) {
  const std::string good = write("good.xlsx", XlsxWriter().sheet("Data", {num("A1", 1), num("B1", 2)}).build());
  const std::string cells = "<c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>";
  const std::string alternative =
      "<mc:AlternateContent><mc:Choice Requires=\"x14\"><c r=\"B1\"><v>99</v></c></mc:Choice>"
      "<mc:Fallback><c r=\"B1\"><v>2</v></c></mc:Fallback></mc:AlternateContent>";
  struct Case {
    const char* name;
    std::string xml;
  };
  const Case read[] = {
      {"an ignorable element in a row", worksheet("<row r=\"1\">" + cells + "<x14:foo/></row>", ignorable_x14())},
      {"an ignorable element holding a cell",
       worksheet("<row r=\"1\">" + cells + "<x14:foo><c r=\"A1\"><v>9</v></c></x14:foo></row>", ignorable_x14())},
      {"an ignorable row in sheetData",
       worksheet("<x14:row r=\"1\"><c r=\"C1\"><v>3</v></c></x14:row><row r=\"1\">" + cells + "</row>", ignorable_x14())},
      {"an ignorable element in a cell",
       worksheet("<row r=\"1\"><c r=\"A1\"><x14:v>9</x14:v><v>1</v></c><c r=\"B1\"><v>2</v></c></row>", ignorable_x14())},
      {"a dimension and a cell below an ignorable element after the data",
       worksheet("<row r=\"1\">" + cells + "</row>", ignorable_x14(),
                 "<x14:more><dimension ref=\"A1:Z99\"/><c r=\"C9\"><v>9</v></c></x14:more>")},
      {"the listing on the row", worksheet("<row r=\"1\"" + ignorable_x14() + ">" + cells + "<x14:foo/></row>")},
      {"alternative cells in a row", worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c>" + alternative + "</row>",
                                               ignorable_x14())},
      {"an alternative value in a cell",
       worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><mc:AlternateContent><mc:Choice Requires=\"x14\">"
                 "<v>99</v></mc:Choice><mc:Fallback><v>2</v></mc:Fallback></mc:AlternateContent></c></row>",
                 " xmlns:mc=\"" + std::string(kMcNs) + "\"")},
      {"another prefix for the namespace",
       worksheet("<row r=\"1\">" + cells + "<x14:foo/></row>", ignorable_x14("compat"))},
      {"a sheet that begins with a byte order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + worksheet("<row r=\"1\">" + cells + "</row>")},
  };
  for (const Case& c : read) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_gridlark({"diff", good, write("mc.xlsx", XlsxWriter().sheet_xml("Data", c.xml).build())});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(has(run.out, "No differences found.")) << run.out;
  }

  const Case refused[] = {
      {"not listed", worksheet("<row r=\"1\">" + cells + "<x14:foo/></row>", " xmlns:x14=\"urn:x14\"")},
      {"listed under another namespace",
       worksheet("<row r=\"1\">" + cells + "<x14:foo/></row>", ignorable_x14("mc", "urn:not-compatibility"))},
      {"listed on the row before",
       worksheet("<row r=\"1\"" + ignorable_x14() + ">" + cells + "</row><row r=\"2\"><x14:foo/></row>")},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_gridlark({"diff", good, write("mc.xlsx", XlsxWriter().sheet_xml("Data", c.xml).build())});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(has(run.err, error_at(c.xml, "<x14:foo/>", "unexpected element <x14:foo> in <row>"))) << run.err;
    EXPECT_EQ(run.out, "");
  }

  // In the shared strings: an ignorable element's text is not the item's,
  // a fallback's is, and an ignorable item takes no index.
  const std::string sst = std::string("<sst xmlns=\"") + kMainNs + "\"" + ignorable_x14() +
                          "><x14:si><t>no</t></x14:si><si><x14:t>no</x14:t><t>te</t><mc:AlternateContent>"
                          "<mc:Choice Requires=\"x14\"><t>no</t></mc:Choice><mc:Fallback><t>xt</t></mc:Fallback>"
                          "</mc:AlternateContent></si></sst>";
  const std::string text_book = write("text.xlsx", XlsxWriter().sheet("Data", {shared("A1", "text")}).build());
  const std::string book =
      XlsxWriter()
          .sheet_xml("Data", worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"))
          .part("xl/sharedStrings.xml", sst)
          .build();
  const RunResult strings = run_gridlark({"diff", text_book, write("sst.xlsx", book)});
  EXPECT_EQ(strings.exit_code, 0) << strings.err;
  EXPECT_TRUE(has(strings.out, "No differences found.")) << strings.out;
}

// Two values of one attribute the scanner reads, or a control byte in an
// attribute name, make an element that reads two ways or none: refused at
// the element. Package relationships without a main document keep the
// usual workbook part, and say so without making the result incomplete;
// the content types are only checked to be well-formed.
TEST_F(WorksheetMarkup, DamagedAttributesAreRefusedAndAnUnnamedWorkbookIsReadWithAWarning) {
  const std::string good = write("good.xlsx", XlsxWriter().sheet("Data", {num("A1", 1), num("B1", 2)}).build());
  const std::string drawing_rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
  struct Case {
    const char* name;
    std::string xml;
    std::string at;
    std::string message;
  };
  const std::string a1 = "<c r=\"A1\"><v>1</v></c>";
  const Case refused[] = {
      {"a cell's address twice", worksheet("<row r=\"1\">" + a1 + "<c r=\"B1\" r=\"C1\"><v>2</v></c></row>"),
       "<c r=\"B1\"", "duplicate attribute 'r' in <c>"},
      {"a cell's style twice", worksheet("<row r=\"1\">" + a1 + "<c r=\"B1\" s=\"1\" s=\"2\"><v>2</v></c></row>"),
       "<c r=\"B1\"", "duplicate attribute 's' in <c>"},
      {"a cell's type twice, self-closing", worksheet("<row r=\"1\">" + a1 + "<c r=\"B1\" t=\"s\" t=\"n\"/></row>"),
       "<c r=\"B1\"", "duplicate attribute 't' in <c>"},
      {"a row's number twice", worksheet("<row r=\"1\" r=\"2\">" + a1 + "</row>"), "<row",
       "duplicate attribute 'r' in <row>"},
      {"a dimension twice", root("") + "<dimension ref=\"A1\" ref=\"A1:B9\"/><sheetData/></worksheet>",
       "<dimension", "duplicate attribute 'ref' in <dimension>"},
      {"a drawing's id twice",
       root(" xmlns:r=\"urn:r\"") + "<sheetData/><drawing r:id=\"rId1\" r:id=\"rId2\"/></worksheet>", "<drawing",
       "duplicate attribute 'r:id' in <drawing>"},
      {"a control byte in a cell's attribute name",
       worksheet("<row r=\"1\">" + a1 + "<c r=\"B1\" \x01s=\"1\"><v>2</v></c></row>"), "<c r=\"B1\"",
       "control character in XML attribute name"},
      {"a control byte in a row's attribute name", worksheet("<row r=\"1\" sp\x7f=\"1\">" + a1 + "</row>"), "<row",
       "control character in XML attribute name"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string path =
        write("bad.xlsx",
              XlsxWriter().sheet_xml("Data", c.xml).part("xl/worksheets/_rels/sheet1.xml.rels", drawing_rels).build());
    const RunResult run = run_gridlark({"diff", good, path});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(has(run.err, error_at(c.xml, c.at, c.message))) << run.err;
    EXPECT_EQ(run.out, "");
  }

  // A control byte in an attribute name of a part read by the pull reader.
  const std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\" \x02x=\"1\"/>";
  const RunResult typed = run_gridlark({"info", write("types.xlsx", XlsxWriter().sheet("Data", {num("A1", 1)})
                                                                         .part("[Content_Types].xml", types)
                                                                         .build())});
  EXPECT_EQ(typed.exit_code, 2);
  EXPECT_TRUE(has(typed.err, "invalid XML in '[Content_Types].xml' at line 1, column 1: control character in attribute name"))
      << typed.err;
  // Content types of another root still open: nothing of them is read.
  const RunResult other_root = run_gridlark(
      {"info", write("root.xlsx", XlsxWriter().sheet("Data", {num("A1", 1)}).part("[Content_Types].xml", "<Other/>").build())});
  EXPECT_EQ(other_root.exit_code, 0) << other_root.err;
  EXPECT_EQ(other_root.err, "");

  // Package relationships that name no main document.
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
      "Target=\"docProps/core.xml\"/></Relationships>";
  const std::string warning = "Warning: _rels/.rels names no officeDocument relationship; read xl/workbook.xml\n";
  const std::string unnamed_same =
      write("unnamed_same.xlsx", XlsxWriter().sheet("Data", {num("A1", 1), num("B1", 2)}).part("_rels/.rels", rels).build());
  const std::string unnamed_edit =
      write("unnamed_edit.xlsx", XlsxWriter().sheet("Data", {num("A1", 1), num("B1", 3)}).part("_rels/.rels", rels).build());
  struct Route {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* shown;  // on standard output
  };
  const Route routes[] = {
      {"same, text", {"diff", good, unnamed_same}, 0, "No differences found."},
      {"edited, text", {"diff", good, unnamed_edit}, 1, "Cell B1: 2 \u2192 3"},
      {"edited, json", {"diff", "--format", "json", good, unnamed_edit}, 1, "\"complete\": true"},
      // Exit 0 only for a complete result without operations.
      {"same, jsonl", {"diff", "--format", "jsonl", good, unnamed_same}, 0, ""},
      {"same, git-diff", {"diff", "--git-diff", good, unnamed_same}, 0, ""},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    const RunResult run = run_gridlark(r.args);
    EXPECT_EQ(run.exit_code, r.exit_code) << run.err;
    EXPECT_EQ(run.err, warning);
    EXPECT_TRUE(has(run.out, r.shown)) << run.out;
    EXPECT_FALSE(has(run.out, "INCOMPLETE")) << run.out;
  }
}

}  // namespace
}  // namespace gridlark
