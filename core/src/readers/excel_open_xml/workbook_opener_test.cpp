/*
 * Builds small workbook archives from XML snippets and checks what opening them yields: exact
 * error texts, sheets, defined names, charts and interned string ids. Bytes go either straight
 * through open_bytes into a pool the test owns, or through a TempFile to the opens that take a
 * path. Ids mean something only relative to the order in which a pool received its texts, so the
 * join tests first open OLD then NEW into one pool and require the separate-pool route to end with
 * the same texts and ids. Most tests run a table of cases, with SCOPED_TRACE naming the one that
 * failed.
 */
#include "core/src/readers/excel_open_xml/workbook_opener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <unistd.h>

#include "core/src/readers/excel_open_xml/shared_strings.h"
#include "core/src/readers/excel_open_xml/workbook_part.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Writes `bytes` to a temporary file that is removed with the object.
struct TempFile {
  fs::path path;
  // The process id keeps test processes running at once apart, but within one process the path
  // depends on `name` alone: process 1234 with "old.xlsx" gives "gridlark_opener_1234old.xlsx".
  // Two objects alive together therefore need different names, or the second overwrites the first
  // one's file and the first destructor removes it.
  explicit TempFile(const std::string& bytes, const std::string& name = "book.xlsx")
      : path(fs::temp_directory_path() / ("gridlark_opener_" + std::to_string(::getpid()) + name)) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the constructor returns. Binary mode keeps the archive's bytes from
    // being translated.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { fs::remove(path); }
};

// Opens an archive held in memory, without a file and without the thread's pool, so the caller can
// resolve ids in a pool it controls. A container error is wrapped as a PackageError, which lets
// both steps fail through one type. The archive is gone on return; tests look only at the Workbook
// and the pool.
std::expected<Workbook, PackageError> open_bytes(const std::string& bytes, StringPool& pool) {
  auto zip = open_zip_container(std::string_view(bytes), ContainerLimits{});
  if (!zip) return std::unexpected(PackageError(zip.error()));
  return open_workbook(*zip, pool);
}

// Only the common prefix of the relationship types: uses append the last segment, such as
// "worksheet", "chartsheet" or "drawing". Being a std::string, it can be joined with string
// literals by +.
const std::string kWorkbookRelsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Compares whole messages, so a change to the context, the code, the wording or the suggestion
// shows up here.
TEST(WorkbookOpener, FailuresNameTheirPart) {
  struct Case {
    const char* name;
    XlsxWriter writer;
    // A format pattern whose single {} takes the temporary file's path, known only once the file
    // exists. As it is not a compile-time constant, it has to go through fmt::runtime.
    const char* message;
  };
  XlsxWriter base;
  base.sheet("Data", {num("A1", 1)});
  // Each case changes its own copy of `base`, so one omission does not leak into the next. The
  // XLSB case lacks xl/workbook.xml just as the case before it does; the presence of
  // xl/workbook.bin alone turns the missing part into an unsupported format. In the shared strings
  // case the text is 13 characters long (5 for <sst>, 4 for <si>, 3 for <t>, 1 for x), so the end
  // of input is reported at column 14.
  const Case cases[] = {
      {"no content types", XlsxWriter(base).omit("[Content_Types].xml"),
       "Failed to parse old workbook: {}: [CSIGHT_CTR_004] not an OPC package (missing "
       "[Content_Types].xml). Suggestion: verify the file is a valid .xlsx workbook."},
      {"no workbook part", XlsxWriter(base).omit("xl/workbook.xml"),
       "Failed to parse old workbook: {}: [CSIGHT_PKG_003] missing required part: "
       "xl/workbook.xml. Suggestion: the workbook may be corrupt; re-save the file in Excel."},
      {"xlsb", XlsxWriter(base).omit("xl/workbook.xml").part("xl/workbook.bin", "bin"),
       "Failed to parse old workbook: {}: [CSIGHT_PKG_009] unsupported format: XLSB detected "
       "(xl/workbook.bin present); convert to .xlsx/.xlsm. Suggestion: verify the workbook is a "
       "standard .xlsx saved by Excel."},
      {"no worksheet part", XlsxWriter(base).omit("xl/worksheets/sheet1.xml"),
       "Failed to parse old workbook: {}: [CSIGHT_PKG_003] missing required part: "
       "xl/worksheets/sheet1.xml. Suggestion: the workbook may be corrupt; re-save the file in "
       "Excel."},
      {"bad shared strings", XlsxWriter(base).part("xl/sharedStrings.xml", "<sst><si><t>x"),
       "Failed to parse old workbook: {}: [CSIGHT_PKG_004] invalid XML in 'xl/sharedStrings.xml' "
       "at line 1, column 14: unexpected EOF while reading <t> text. Suggestion: re-save the file "
       "in Excel."},
      {"bad cell address", XlsxWriter().sheet_xml("S", "<worksheet><c r=\"A0\"/><c r=\"A0\"></c>"),
       "Failed to parse old workbook: {}: [CSIGHT_PKG_009] unsupported format: invalid cell "
       "address 'A0' in xl/worksheets/sheet1.xml. Suggestion: verify the workbook is a standard "
       ".xlsx saved by Excel."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop because the cases share the default file name: each file is removed
    // before the next one is written to the same path.
    TempFile file(c.writer.build());
    auto package = open_workbook_package(file.path.string(), "old");
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().message(), fmt::format(fmt::runtime(c.message), file.path.string()));
  }

  TempFile not_zip("plain text, certainly not an archive");
  auto bad = open_workbook_package(not_zip.path.string(), "new");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "Failed to parse new workbook: " + not_zip.path.string() +
                ": [CSIGHT_CTR_003] not a ZIP container. Suggestion: verify the input is a "
                "ZIP-based .xlsx file.");
  // A path that cannot be opened fails before anything is parsed, so the context reads "Failed to
  // open old file" and the cause is the operating system's text rather than a coded PackageError.
  auto missing = open_workbook_package("/nonexistent/gridlark.xlsx", "old");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Failed to open old file: /nonexistent/gridlark.xlsx: No such file or directory");
}

// Covers how a defined name is completed as it is read. A localSheetId of 1 picks the second
// sheet, giving the scope "Data" and the name "Data!Total"; a sheet name with an apostrophe is
// quoted and the apostrophe doubled, as in 'Bob''s'!Mine. The blanks around " Data!$A$1 " are
// dropped, and a name without localSheetId gets no scope.
TEST(WorkbookOpener, OpensSheetsNamesAndInternsInOrder) {
  const std::string xlsx = XlsxWriter()
                               .sheet("Bob's", {shared("A1", "s1"), num("B2", 2)})
                               .sheet("Data", {formula("A1", "SUM(1,2)", "3")})
                               .defined_name("Total", " Data!$A$1 ", 1)
                               .defined_name("Rate", "0.5&x")
                               .defined_name("Mine", "'Bob''s'!$A$1", 0)
                               .build();
  // Has to be a fresh pool, since the last checks look up ids by number and count on the first
  // text interned getting id 1.
  StringPool pool;
  auto workbook = open_bytes(xlsx, pool);
  ASSERT_TRUE(workbook) << workbook.error().message();
  ASSERT_EQ(workbook->sheets.size(), 2u);
  EXPECT_EQ(pool.resolve(workbook->sheets[0].name), "Bob's");
  EXPECT_EQ(workbook->sheets[0].sheet_id, 1u);
  // B2 is the lowest cell, hence two rows. Grid positions count from 0, so A1 is get_cell(0, 0)
  // below.
  EXPECT_EQ(workbook->sheets[0].grid.nrows(), 2u);
  EXPECT_EQ(pool.resolve(*workbook->sheets[1].grid.get_cell(0, 0)->formula()), "SUM(1,2)");

  ASSERT_EQ(workbook->named_ranges.size(), 3u);
  const NamedRange& total = workbook->named_ranges[0];
  EXPECT_EQ(pool.resolve(total.name), "Data!Total");
  EXPECT_EQ(pool.resolve(*total.scope), "Data");
  EXPECT_EQ(pool.resolve(total.refers_to), "Data!$A$1");
  EXPECT_EQ(pool.resolve(workbook->named_ranges[1].refers_to), "0.5&x");
  EXPECT_FALSE(workbook->named_ranges[1].scope);
  EXPECT_EQ(pool.resolve(workbook->named_ranges[2].name), "'Bob''s'!Mine");
  // Shared strings first, then the names, then the sheets.
  EXPECT_EQ(pool.resolve(1), "s1");
  // Id 2 is the scope of Total, interned just before its qualified name at id 3. Were sheet names
  // interned before the defined names, "Bob's" would stand here instead, and ids would no longer
  // match those of other opens that rely on the fixed order.
  EXPECT_EQ(pool.resolve(2), "Data");
  EXPECT_EQ(pool.resolve(3), "Data!Total");
}

// Package part names compare ignoring ASCII case, some writers store "\"
// as the separator, and the main document may stand anywhere its package
// relationship says (looked for only when "xl/workbook.xml" is absent).
TEST(WorkbookOpener, FindsPartsAsOtherWritersNameThem) {
  // A Types element without entries is enough for the cases here that are expected to open.
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  const std::string workbook =
      "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
      "</workbook>";
  // Builds a part with one relationship, always rId1, the id the `workbook` text uses for its only
  // sheet. The same helper serves the package's relationships, rels("officeDocument",
  // "xl/workbook.xml"), and the workbook's, rels("worksheet", "worksheets/sheet1.xml").
  auto rels = [&](std::string_view type, std::string_view target) {
    return fmt::format("<Relationships><Relationship Id=\"rId1\" Type=\"{}{}\" Target=\"{}\"/>"
                       "</Relationships>",
                       kWorkbookRelsType, type, target);
  };
  // A1 refers to shared string 0, so reading "hello" from it shows that both the worksheet and the
  // shared strings part were found under the names of the case.
  const std::string sheet =
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>"
      "</worksheet>";
  const std::string strings = "<sst><si><t>hello</t></si></sst>";
  using Parts = std::vector<std::pair<std::string, std::string>>;
  // Leaves out the shared strings part; the cases add it under the spelling they test, where they
  // need it.
  const Parts standard = {{"[Content_Types].xml", types},
                          {"_rels/.rels", rels("officeDocument", "xl/workbook.xml")},
                          {"xl/workbook.xml", workbook},
                          {"xl/_rels/workbook.xml.rels", rels("worksheet", "worksheets/sheet1.xml")},
                          {"xl/worksheets/sheet1.xml", sheet}};
  // Takes `parts` by value, so `standard` stays as it is for the other cases. It only appends:
  // replacing a part takes without() first, or the archive would hold two entries for one name.
  auto with = [&](Parts parts, const Parts& more) {
    parts.insert(parts.end(), more.begin(), more.end());
    return parts;
  };
  auto without = [&](Parts parts, std::string_view name) {
    std::erase_if(parts, [&](const auto& part) { return part.first == name; });
    return parts;
  };
  Parts backslashed;
  // The binding copies each pair, which allows the name to be rewritten in place.
  // "xl/workbook.xml" becomes "xl\workbook.xml", and the content types part changes its letter
  // case as well.
  for (auto [name, bytes] : with(standard, {{"xl/sharedStrings.xml", strings}})) {
    std::ranges::replace(name, '/', '\\');
    if (name == "[Content_Types].xml") name = "[content_types].xml";
    backslashed.emplace_back(name, bytes);
  }
  struct Case {
    const char* name;
    Parts parts;
    const char* outcome;  // the A1 text, or a part of the error
  };
  // Two entries that match one part name are an error rather than a choice between them. With the
  // main document at the root, its relationships are in _rels/book.xml.rels and "sheets/one.xml"
  // resolves from the root, while the shared strings are still found under xl/. A main document
  // that is named but absent is reported as xl/workbook.xml, not as book.xml. The broken
  // relationship tag starts right after the 15 characters of <Relationships>, hence column 16.
  const Case cases[] = {
      {"shared strings in another letter case", with(standard, {{"xl/SharedStrings.xml", strings}}),
       "hello"},
      {"backslash separators, lower-case content types", backslashed, "hello"},
      {"two entries match", with(standard, {{"xl/SharedStrings.xml", strings},
                                            {"XL\\sharedstrings.xml", strings}}),
       "[CSIGHT_CTR_002] ZIP error: 2 entries match the part name 'xl/sharedStrings.xml' "
       "ignoring case."},
      {"main document at the root",
       {{"[Content_Types].xml", types},
        {"_rels/.rels", rels("officeDocument", "/book.xml")},
        {"book.xml", workbook},
        {"_rels/book.xml.rels", rels("worksheet", "sheets/one.xml")},
        {"sheets/one.xml", sheet},
        {"xl/sharedStrings.xml", strings}},
       "hello"},
      {"a broken package relationship part is refused beside xl/workbook.xml too",
       with(without(standard, "_rels/.rels"),
            {{"_rels/.rels", "<Relationships><oops"}, {"xl/sharedStrings.xml", strings}}),
       "invalid XML in '_rels/.rels' at line 1, column 16: unterminated tag"},
      {"no main document anywhere",
       with(without(standard, "xl/workbook.xml"), {{"xl/sharedStrings.xml", strings}}),
       "missing required part: xl/workbook.xml"},
      {"the main document named but absent",
       with(without(without(standard, "xl/workbook.xml"), "_rels/.rels"),
            {{"_rels/.rels", rels("officeDocument", "book.xml")}}),
       "missing required part: xl/workbook.xml"},
      {"XLSB is refused before the relationship is followed",
       with(without(without(standard, "xl/workbook.xml"), "_rels/.rels"),
            {{"_rels/.rels", rels("officeDocument", "book.xml")},
             {"book.xml", workbook},
             {"xl/workbook.bin", "bin"}}),
       "XLSB detected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipWriter writer;
    for (const auto& [name, bytes] : c.parts) writer.add(name, bytes);
    const TempFile file(writer.finish());
    auto package = open_workbook_package(file.path.string(), "old");
    // One loop serves both kinds of outcome. A case meant to open that fails is caught because its
    // error does not contain "hello"; a case meant to fail that opens is caught because A1 does
    // not hold the error text.
    if (!package) {
      EXPECT_NE(package.error().message().find(c.outcome), std::string::npos)
          << package.error().message();
      continue;
    }
    ASSERT_EQ(package->workbook.sheets.size(), 1u);
    const Cell* a1 = package->workbook.sheets[0].grid.get_cell(0, 0);
    ASSERT_NE(a1, nullptr);
    // The path-based open interns into the thread's pool and borrows it for the whole call, so
    // this borrow is taken after the open has returned and ends with the iteration, before the
    // next open.
    PoolBorrow borrow;
    EXPECT_EQ(borrow.pool().resolve(a1->value()->id), c.outcome);
  }
}

// "+7" reads as 7, while "-7", " 7" and 4294967296 (2^32, one past the largest 32-bit value) give
// a sheet without an id instead of an error. The sixth sheet has no name and yields no entry,
// which leaves five.
TEST(WorkbookPart, SheetIdsAndNameErrors) {
  const std::string sheets =
      "<workbook><sheets><sheet name=\"a\" sheetId=\"7\"/><sheet name=\"b\" sheetId=\"+7\"/>"
      "<sheet name=\"c\" sheetId=\"-7\"/><sheet name=\"d\" sheetId=\" 7\"/>"
      "<sheet name=\"e\" sheetId=\"4294967296\"/><sheet sheetId=\"9\"/></sheets></workbook>";
  const auto entries = read_workbook_sheets(sheets).value();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].sheet_id, 7u);
  EXPECT_EQ(entries[1].sheet_id, 7u);
  for (int n = 2; n < 5; ++n) EXPECT_EQ(entries[n].sheet_id, std::nullopt) << n;

  struct Case {
    const char* names;
    const char* error;
  };
  // With one sheet, 0 is the only valid localSheetId. The value 4294967296 is there because
  // narrowing it to 32 bits would give 0 and attach the name to the first sheet; the error has to
  // show the number in full.
  const Case cases[] = {
      {"<definedName localSheetId=\"1\" name=\"X\">A1</definedName>",
       "definedName localSheetId 1 out of bounds (sheets=1)"},
      {"<definedName localSheetId=\"4294967296\" name=\"X\"/>",
       "definedName localSheetId 4294967296 out of bounds (sheets=1)"},
      {"<definedName>A1</definedName>", "definedName missing required 'name' attribute"},
  };
  const std::vector<SheetEntry> one{{"Only", std::nullopt, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    StringPool pool;
    std::vector<NamedRange> out;
    auto r = read_defined_names(std::string("<workbook><definedNames>") + c.names + "</definedNames></workbook>",
                                one, pool, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
  }
  StringPool pool;
  std::vector<NamedRange> out;
  // A localSheetId that is no number is ignored and the name has no scope, unlike a number out of
  // range, which fails the read. An element without text gets id 0 as its refers_to.
  ASSERT_TRUE(read_defined_names("<w><definedNames><definedName name=\"X\" localSheetId=\"x\"/></definedNames></w>",
                                 one, pool, out));
  EXPECT_FALSE(out[0].scope);
  EXPECT_EQ(out[0].refers_to, 0u);
  EXPECT_EQ(quote_sheet_name("My Sheet"), "'My Sheet'");
  EXPECT_EQ(quote_sheet_name("Data"), "Data");
}

// Names are the children of the workbook's own definedNames, whatever their
// prefix; the definedName entries of an extension list (x14 entries describe
// add-in functions) and elements elsewhere are not names.
TEST(WorkbookPart, NamesAreTheChildrenOfTheWorkbooksDefinedNames) {
  struct Case {
    const char* name;
    const char* workbook;
    std::vector<std::string> names;
  };
  // Position decides, not the local name alone: x14:definedNames in the extension list has the
  // same local name as the real list but is not a child of the workbook element. In the last case
  // the definedName inside <group> is passed over and reading goes on to B, its sibling.
  const Case cases[] = {
      {"plain", "<workbook><definedNames><definedName name=\"A\">1</definedName></definedNames></workbook>", {"A"}},
      {"prefixed",
       "<x:workbook xmlns:x=\"s\"><x:definedNames><x:definedName name=\"A\">1</x:definedName>"
       "<x:definedName name=\"B\"/></x:definedNames></x:workbook>",
       {"A", "B"}},
      {"extension list",
       "<workbook xmlns:x14=\"x\"><definedNames><definedName name=\"A\">1</definedName></definedNames>"
       "<extLst><ext uri=\"u\"><x14:definedNames><x14:definedName name=\"F\">"
       "<x14:argumentDescriptions count=\"1\"><x14:argumentDescription index=\"1\">x</x14:argumentDescription>"
       "</x14:argumentDescriptions></x14:definedName></x14:definedNames></ext></extLst></workbook>",
       {"A"}},
      {"outside definedNames", "<workbook><definedName name=\"A\"/><other><definedName name=\"B\"/></other></workbook>",
       {}},
      {"nested deeper in definedNames",
       "<workbook><definedNames><group><definedName name=\"A\"/></group><definedName name=\"B\"/></definedNames>"
       "</workbook>",
       {"B"}},
  };
  const std::vector<SheetEntry> one{{"Only", std::nullopt, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    std::vector<NamedRange> out;
    ASSERT_TRUE(read_defined_names(c.workbook, one, pool, out));
    std::vector<std::string> names;
    // Resolves the ids to texts, so a mismatch prints names and the comparison also covers their
    // order.
    for (const NamedRange& range : out) names.emplace_back(pool.resolve(range.name));
    EXPECT_EQ(names, c.names);
  }
}

// A chart sheet has no worksheet part; it must not fail the open nor fall
// back to another sheet's part.
// References run to 2^32 - 1 in the scanner; a sheet past the application's
// limits is refused, or its diff would list billions of added rows.
TEST(WorkbookOpener, SheetsPastTheSheetLimitsAreRefused) {
  struct Case {
    const char* name;
    std::vector<TestCell> cells;
    // Written as the sheet's declared dimension when set; nullopt passes none to the writer.
    std::optional<std::string> dimension;
    bool opens;
  };
  // The last allowed cell is XFD1048576: column 24*676 + 6*26 + 4 = 16384 and row 2^20. XFE is one
  // column further, and D4294967295 uses the largest row the scanner reads, 2^32 - 1. MWLQKWT is
  // column 4294967294, so any buffer sized by that width while the formula forms are read would
  // take gigabytes. In the dimension case the declared range ends one row past the limit but the
  // only cell is A1, so the open must succeed.
  const Case cases[] = {
      {"last cell", {num("A1", 1), num("XFD1048576", 2)}, std::nullopt, true},
      {"row past the limit", {num("A1", 1), num("D4294967295", 2)}, std::nullopt, false},
      {"column past the limit", {num("XFE1", 2)}, std::nullopt, false},
      // Formulas have their forms read before the shape is checked; that
      // must not cost memory by the width the addresses claim.
      {"formula beside a column far past the limit", {formula("A1", "B1*2", "2"), num("MWLQKWT1", 1)}, std::nullopt,
       false},
      // The dimension sizes nothing: the cells are within the limits.
      {"dimension past the limit", {num("A1", 1)}, "A1:E1048577", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    auto opened = open_bytes(XlsxWriter().sheet("Data", c.cells, c.dimension).build(), pool);
    ASSERT_EQ(opened.has_value(), c.opens) << (opened ? "" : opened.error().message());
    if (!opened) {
      EXPECT_EQ(opened.error().kind, PackageError::Kind::UnsupportedFormat);
      // The message has to name the worksheet part, so that a user with many sheets can tell which
      // one is too large.
      EXPECT_NE(opened.error().message().find("sheet limit in xl/worksheets/sheet1.xml"), std::string::npos);
    }
  }
}

// The chart sheet's target has the same file name, sheet1.xml, as the worksheet's part. A fallback
// by file name or by position would give Chart1 the cell of Data, which the cell count of 0 rules
// out. The x: prefix on the workbook's elements must not hide the sheets.
TEST(WorkbookOpener, ChartSheetsAndPrefixedWorkbooks) {
  const std::string workbook =
      "<x:workbook xmlns:x=\"m\" xmlns:r=\"r\"><x:sheets>"
      "<x:sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
      "<x:sheet name=\"Chart1\" sheetId=\"2\" r:id=\"rId2\"/></x:sheets></x:workbook>";
  const std::string rels =
      "<Relationships><Relationship Id=\"rId1\" Type=\"" + kWorkbookRelsType +
      "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
      kWorkbookRelsType + "chartsheet\" Target=\"chartsheets/sheet1.xml\"/></Relationships>";
  // The writer's own workbook part and relationships are replaced, so the Data sheet only supplies
  // xl/worksheets/sheet1.xml.
  const std::string xlsx = XlsxWriter()
                               .sheet("Data", {num("A1", 1)})
                               .part("xl/workbook.xml", workbook)
                               .part("xl/_rels/workbook.xml.rels", rels)
                               .build();
  StringPool pool;
  auto opened = open_bytes(xlsx, pool);
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_EQ(opened->sheets.size(), 2u);
  EXPECT_EQ(opened->sheets[0].grid.cell_count(), 1u);
  EXPECT_EQ(opened->sheets[1].kind, SheetKind::Chart);
  EXPECT_EQ(opened->sheets[1].grid.cell_count(), 0u);
  EXPECT_EQ(opened->sheets[1].sheet_id, 2u);
}

// Follows the chain from the worksheet's drawing relationship through the drawing's relationships
// to the chart parts, one relative target ("../charts/chart1.xml") and one absolute
// ("/xl/charts/chart3.xml").
TEST(WorkbookOpener, ChartsAreNamedTypedAndHashedOnce) {
  const std::string sheet =
      "<worksheet xmlns:r=\"r\"><sheetData><row><c r=\"A1\"><v>1</v></c></row></sheetData>"
      "<drawing r:id=\"rId1\"/></worksheet>";
  const std::string sheet_rels =
      "<Relationships><Relationship Id=\"rId1\" Type=\"" + kWorkbookRelsType +
      "drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>";
  // Four frames refer to charts, but rId9 has no relationship and is skipped, so three charts
  // result. The frames carry no names of their own: the first takes "Logo", the name last seen,
  // and that name is used up, so the later ones fall back to the file names chart3 and chart1.
  const std::string drawing =
      "<xdr:wsDr xmlns:xdr=\"x\" xmlns:c=\"c\" xmlns:r=\"r\">"
      "<xdr:pic><xdr:cNvPr id=\"1\" name=\"Logo\"/></xdr:pic>"
      "<xdr:graphicFrame><c:chart r:id=\"rId1\"/></xdr:graphicFrame>"
      "<xdr:graphicFrame><c:chart r:id=\"rId2\"/></xdr:graphicFrame>"
      "<xdr:graphicFrame><c:chart r:id=\"rId1\"/></xdr:graphicFrame>"
      "<xdr:graphicFrame><c:chart r:id=\"rId9\"/></xdr:graphicFrame></xdr:wsDr>";
  const std::string drawing_rels =
      "<Relationships><Relationship Id=\"rId1\" Target=\"../charts/chart1.xml\"/>"
      "<Relationship Id=\"rId2\" Target=\"/xl/charts/chart3.xml\"/></Relationships>";
  // The series title's reference holds only a blank and does not count, so the first reference is
  // the one of the values. chart3 has no plot area, which gives the type "unknown" and no
  // reference.
  const std::string chart1 =
      "<c:chartSpace xmlns:c=\"c\"><c:chart><c:plotArea><c:barChart><c:ser><c:tx><c:f> "
      "</c:f></c:tx><c:val><c:f>Data!$B$2:$B$9</c:f></c:val></c:ser></c:barChart>"
      "</c:plotArea></c:chart></c:chartSpace>";
  const std::string chart3 = "<c:chartSpace xmlns:c=\"c\"><c:chart/></c:chartSpace>";
  const std::string xlsx = XlsxWriter()
                               .sheet_xml("Data", sheet)
                               .part("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels)
                               .part("xl/drawings/drawing1.xml", drawing)
                               .part("xl/drawings/_rels/drawing1.xml.rels", drawing_rels)
                               .part("xl/charts/chart1.xml", chart1)
                               .part("xl/charts/chart3.xml", chart3)
                               .build();
  StringPool pool;
  auto opened = open_bytes(xlsx, pool);
  ASSERT_TRUE(opened) << opened.error().message();
  const auto& charts = opened->charts;
  ASSERT_EQ(charts.size(), 3u);
  EXPECT_EQ(pool.resolve(charts[0].name), "Logo");
  EXPECT_EQ(pool.resolve(charts[0].chart_type), "barChart");
  EXPECT_EQ(pool.resolve(*charts[0].first_ref), "Data!$B$2:$B$9");
  EXPECT_EQ(pool.resolve(charts[1].name), "chart3");
  EXPECT_EQ(pool.resolve(charts[1].chart_type), "unknown");
  EXPECT_FALSE(charts[1].first_ref);
  EXPECT_EQ(pool.resolve(charts[2].name), "chart1");
  // Both entries come from chart1.xml under different names, so the hash must depend on the
  // chart's content and not on the name it was given.
  EXPECT_EQ(charts[2].content_hash, charts[0].content_hash);
  EXPECT_NE(charts[1].content_hash, charts[0].content_hash);
  EXPECT_EQ(pool.resolve(charts[0].sheet), "Data");

  auto broken = XlsxWriter()
                    .sheet_xml("Data", sheet)
                    .part("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels)
                    .part("xl/drawings/drawing1.xml", "<xdr:wsDr><xdr:pic>")
                    .build();
  auto error = open_bytes(broken, pool);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().kind, PackageError::Kind::InvalidXml);
  EXPECT_EQ(error.error().part, "xl/drawings/drawing1.xml");
  EXPECT_EQ(error.error().line, 0u);
}

// NEW opened into a pool of its own and merged afterwards holds the ids of
// NEW opened after OLD into one pool: texts both share, texts only NEW has,
// shared strings NEW also holds as an inline string or a sheet name, in
// cells, formulas, errors, sheet names and defined names, dense and sparse.
TEST(WorkbookOpener, APoolOfItsOwnMergedGivesTheIdsOfOneSharedPool) {
  // Fills 1400 rows of three columns without gaps, enough for the grid to be stored dense. Each
  // third row holds shared strings, drawn from only seven texts: row 3 gives "t3", row 21 gives
  // "t0". Repeated ids thus have to be replaced throughout the dense storage.
  std::vector<TestCell> dense_cells;
  for (int row = 1; row <= 1400; ++row) {
    for (const char* col : {"A", "B", "C"}) {
      const std::string ref = fmt::format("{}{}", col, row);
      dense_cells.push_back(row % 3 == 0 ? shared(ref, fmt::format("t{}", row % 7)) : num(ref, row));
    }
  }
  TempFile old_file(XlsxWriter()
                        .sheet("Data", {shared("A1", "both"), shared("B1", "old only"), num("C1", 1)})
                        .defined_name("Total", "Data!$A$1")
                        .build(),
                    "old.xlsx");
  // The overlaps are deliberate. "both" is a shared string in the two files; "old only" is one in
  // OLD but an inline string here; "new only" is shared and inline in this file; "Data" is a
  // shared string and a sheet name. Each must end up with one id, whichever way it first came in.
  TempFile new_file(XlsxWriter()
                        .sheet("Dense", dense_cells)
                        .sheet("Data", {shared("A1", "new only"), shared("B1", "both"),
                                        formula("C1", "A1&B1", "1"), error("D1", "#N/A"),
                                        inline_str("E1", "old only"), inline_str("F1", "new only"),
                                        shared("G1", "Data")})
                        .defined_name("Total", "Dense!$A$1", 1)
                        .defined_name("Fresh", "Data!$B$1")
                        .build(),
                    "new.xlsx");

  // The reference: OLD, then NEW, into a single pool. The order matters, since NEW's ids depend on
  // what OLD left in the pool.
  StringPool shared_pool;
  std::vector<std::string> lines;
  auto old_ref = open_workbook_beside(old_file.path.string(), "old", shared_pool, lines);
  auto new_ref = open_workbook_beside(new_file.path.string(), "new", shared_pool, lines);
  ASSERT_TRUE(old_ref && new_ref);

  StringPool base;
  StringPool own(StringPool::Use::MergedLater);
  // Only the texts this leaves in `base` matter, so the workbook itself is dropped. The join below
  // therefore has no earlier workbook to take ids from and interns NEW's table.
  ASSERT_TRUE(open_workbook_beside(old_file.path.string(), "old", base, lines));
  auto new_own = open_workbook_beside(new_file.path.string(), "new", own, lines);
  ASSERT_TRUE(new_own);
  // Guards the test itself: with nothing deferred, the join would not exercise the step that puts
  // shared strings ahead of the other texts.
  EXPECT_NE(own.deferred(), 0u);
  auto joined_or = join_workbook(std::move(*new_own), std::move(own), base);
  ASSERT_TRUE(joined_or);
  const WorkbookPackage& joined = *joined_or;

  // Equal texts in equal order mean equal ids, which is what allows the ids of the two workbooks
  // to be compared directly below, without resolving them.
  EXPECT_TRUE(std::ranges::equal(base.texts(), shared_pool.texts()));
  const Workbook& want = new_ref->package.workbook;
  const Workbook& got = joined.workbook;
  ASSERT_EQ(got.sheets.size(), want.sheets.size());
  for (std::size_t i = 0; i < want.sheets.size(); ++i) {
    EXPECT_EQ(got.sheets[i].name, want.sheets[i].name);
    EXPECT_TRUE(grid_storage_eq(got.sheets[i].grid, want.sheets[i].grid)) << i;
  }
  // Makes sure the large sheet really reached the dense layout; otherwise the comparison above
  // would not cover the replacing of ids there.
  EXPECT_TRUE(got.sheets[0].grid.is_dense());
  ASSERT_EQ(got.named_ranges.size(), want.named_ranges.size());
  for (std::size_t i = 0; i < want.named_ranges.size(); ++i) {
    EXPECT_EQ(got.named_ranges[i].scope, want.named_ranges[i].scope);
    EXPECT_EQ(got.named_ranges[i].name, want.named_ranges[i].name);
    EXPECT_EQ(got.named_ranges[i].refers_to, want.named_ranges[i].refers_to);
  }
}

// A table of `texts` as written (entities and all).
std::string sst_xml(const std::vector<std::string>& texts) {
  // The texts are not escaped, so a caller writes "b &amp; c" for an ampersand. An empty list
  // gives a table that is present but has no entries.
  std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (const std::string& text : texts) xml += "<si><t>" + text + "</t></si>";
  return xml + "</sst>";
}

// A worksheet of cells "A1=s:0" (a shared-string index) or "B1=i:text" (an
// inline string).
std::string cells_xml(const std::vector<std::string>& cells) {
  std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (const std::string& cell : cells) {
    const std::size_t eq = cell.find('=');
    const std::string ref = cell.substr(0, eq);
    // Skips "=", the kind letter and ":". In "A1=s:3" the "=" is at index 2, the kind at 3 and the
    // value starts at 5, giving "3".
    const std::string value = cell.substr(eq + 3);
    xml += cell[eq + 1] == 's' ? fmt::format("<row><c r=\"{}\" t=\"s\"><v>{}</v></c></row>", ref, value)
                               : fmt::format("<row><c r=\"{}\" t=\"inlineStr\"><is><t>{}</t></is></c></row>", ref, value);
  }
  return xml + "</sheetData></worksheet>";
}

// A `sst` of nullopt adds no shared strings part, which is a different case from sst_xml({}), a
// part with no entries; the join tests need both.
std::string book_xml(const std::string& sheet, const std::vector<std::string>& cells,
                     const std::optional<std::string>& sst) {
  XlsxWriter writer;
  writer.sheet_xml(sheet, cells_xml(cells));
  if (sst) writer.part("xl/sharedStrings.xml", *sst);
  return writer.build();
}

// NEW joined with OLD's table at hand holds the ids of opening OLD then NEW
// into one pool, whether NEW's table is stored as OLD's (and its ids taken)
// or interned, and whether NEW's open knew OLD's archive (and kept no texts
// of a table stored alike) or not.
TEST(WorkbookOpener, AJoinBesideOldGivesTheIdsOfOneSharedPool) {
  // "dup" stands at indexes 0 and 2, so the table's indexes and the pool's ids do not run in step:
  // both indexes must lead to one id. The empty text at index 4 is used by a cell as well.
  const std::string table = sst_xml({"dup", "b &amp; c", "dup", "only table", ""});
  std::string one_byte_off = table;
  // Changes "only table" to "Only table". The length stays the same, so a comparison of sizes
  // alone would wrongly take the two tables as alike.
  one_byte_off[one_byte_off.find("only")] = 'O';
  struct Case {
    const char* name;
    std::string old_book;
    std::string new_book;
  };
  // In the appended case NEW's table begins with OLD's entries but is not stored as OLD's, so it
  // must be interned, including the repeated "x". The case after it lists "q" before "p" although
  // OLD's cells interned "p" first; the ids must follow the pool, not the table's order.
  const Case cases[] = {
      {"the same table, other cells and names",
       book_xml("Old", {"A1=s:0", "B1=s:1", "C1=i:inline"}, table),
       book_xml("New", {"A1=s:3", "B1=s:2", "C1=i:fresh", "D1=i:dup", "E1=s:4"}, table)},
      {"a table one byte off", book_xml("Data", {"A1=s:0", "B1=s:3"}, table),
       book_xml("Data", {"A1=s:0", "B1=s:3"}, one_byte_off)},
      {"a table appended to", book_xml("Data", {"A1=s:1"}, sst_xml({"x", "y"})),
       book_xml("Data", {"A1=s:2", "B1=s:0"}, sst_xml({"x", "y", "z", "x"}))},
      {"NEW's table holds OLD's cell texts", book_xml("Data", {"A1=i:p", "B1=i:q"}, std::nullopt),
       book_xml("Data", {"A1=s:1", "B1=s:0"}, sst_xml({"q", "p", "Data"}))},
      {"empty tables", book_xml("Data", {"A1=i:a"}, sst_xml({})), book_xml("Data", {"A1=i:b"}, sst_xml({}))},
      {"no tables", book_xml("Data", {"A1=i:a"}, std::nullopt), book_xml("Data", {"A1=i:b"}, std::nullopt)},
      {"only OLD's table", book_xml("Data", {"A1=s:0"}, table), book_xml("Data", {"A1=i:dup"}, std::nullopt)},
  };
  for (const Case& c : cases) {
    for (const bool knows_old : {false, true}) {
      SCOPED_TRACE(fmt::format("{}{}", c.name, knows_old ? ", OLD's archive known" : ""));
      TempFile old_file(c.old_book, "old.xlsx");
      TempFile new_file(c.new_book, "new.xlsx");
      // A named string, because the open takes a pointer to the path.
      const std::string old_path = old_file.path.string();
      std::vector<std::string> lines;
      // Again the reference route, with both files opened into one pool in the order OLD, NEW.
      StringPool one_pool;
      ASSERT_TRUE(open_workbook_beside(old_file.path.string(), "old", one_pool, lines));
      auto want = open_workbook_beside(new_file.path.string(), "new", one_pool, lines);
      ASSERT_TRUE(want);

      StringPool base;
      auto old_opened = open_workbook_beside(old_file.path.string(), "old", base, lines);
      StringPool own(StringPool::Use::MergedLater);
      auto new_opened =
          open_workbook_beside(new_file.path.string(), "new", own, lines, nullptr, knows_old ? &old_path : nullptr);
      ASSERT_TRUE(old_opened && new_opened);
      // Holds whether or not OLD's archive was known: a pool merged later has no final ids for the
      // shared strings, so none can be listed before the join.
      EXPECT_TRUE(new_opened->shared_strings.empty());
      // OLD is passed by pointer and stays usable, its archive and shared string ids being what
      // the join consults, while NEW and its pool are moved from and must not be read again.
      auto joined_or = join_workbook(std::move(*new_opened), std::move(own), base, &*old_opened);
      ASSERT_TRUE(joined_or);
      const WorkbookPackage& joined = *joined_or;
      EXPECT_TRUE(std::ranges::equal(base.texts(), one_pool.texts()));
      ASSERT_EQ(joined.workbook.sheets.size(), 1u);
      EXPECT_EQ(joined.workbook.sheets[0].name, want->package.workbook.sheets[0].name);
      EXPECT_TRUE(grid_storage_eq(joined.workbook.sheets[0].grid, want->package.workbook.sheets[0].grid));
    }
  }
}

// NEW's open kept no texts of a table stored as OLD's: when OLD's archive
// at the join stores another table (its file was replaced meanwhile), the
// join fails rather than giving NEW's cells another table's ids.
TEST(WorkbookOpener, AJoinRefusesATableKeptByIdsWhenOldsChanged) {
  const std::string table = sst_xml({"one", "two"});
  TempFile old_file(book_xml("Data", {"A1=s:0"}, table), "old.xlsx");
  TempFile new_file(book_xml("Data", {"A1=s:1"}, table), "new.xlsx");
  // Has as many entries as `table` and differs only at index 1, the one NEW's cell uses. Taking
  // ids by index would succeed without notice and turn "two" into "2".
  TempFile replaced(book_xml("Data", {"A1=s:1"}, sst_xml({"one", "2"})), "replaced.xlsx");
  const std::string old_path = old_file.path.string();
  std::vector<std::string> lines;
  StringPool own(StringPool::Use::MergedLater);
  // Compares NEW's table with the file at `old_path`, while the open of OLD two lines below reads
  // `replaced`. That stands for OLD's file changing between the two reads.
  auto new_opened = open_workbook_beside(new_file.path.string(), "new", own, lines, nullptr, &old_path);
  StringPool pool;
  auto old_opened = open_workbook_beside(replaced.path.string(), "old", pool, lines);
  ASSERT_TRUE(new_opened && old_opened);
  // The refusal depends on this: only when the tables were found alike are NEW's texts dropped.
  // Had they been kept, the join could have interned them instead of failing.
  EXPECT_TRUE(new_opened->shared_strings_alike);
  auto joined = join_workbook(std::move(*new_opened), std::move(own), pool, &*old_opened);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().context, "Failed to parse new workbook: " + new_file.path.string());
  ASSERT_TRUE(joined.error().package);
  EXPECT_EQ(joined.error().package->kind, PackageError::Kind::ReadPartFailed);
  EXPECT_EQ(joined.error().package->part, "xl/sharedStrings.xml");
}

// Tables are alike only when stored alike: the same text stored otherwise,
// or a byte off, is read again; so is a table one side lacks.
TEST(SharedStrings, TablesAreAlikeOnlyWhenStoredAlike) {
  const std::string table = sst_xml({"a", "b"});
  // The extra entry keeps the archive from being empty when there is no table. `deflate` switches
  // how the table is stored without changing its text.
  auto zip = [](std::optional<std::string> sst, bool deflate = true) {
    ZipWriter writer;
    writer.add("other.xml", "<x/>");
    if (sst) writer.add("xl/sharedStrings.xml", *sst, deflate);
    return writer.finish();
  };
  struct Case {
    const char* name;
    std::string one;
    std::string other;
    bool alike;
  };
  // A false answer only costs reading the table again, whereas a wrong true would give cells
  // another table's texts. Hence the same text deflated on one side and stored on the other counts
  // as different. When neither side has a table the answer is false too, there being no ids to
  // take over.
  const Case cases[] = {
      {"the same bytes", zip(table), zip(table), true},
      {"stored, not deflated, on both sides", zip(table, false), zip(table, false), true},
      {"stored on one side", zip(table), zip(table, false), false},
      {"a byte off", zip(table), zip(sst_xml({"a", "c"})), false},
      {"absent on one side", zip(table), zip(std::nullopt), false},
      {"absent on both", zip(std::nullopt), zip(std::nullopt), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto one = open_zip_container(std::string_view(c.one), ContainerLimits{});
    auto other = open_zip_container(std::string_view(c.other), ContainerLimits{});
    ASSERT_TRUE(one && other);
    EXPECT_EQ(same_shared_strings(*one, *other), c.alike);
  }
}

TEST(WorkbookOpener, ProfileLinesPrintInOrderWhenSwitchedOn) {
  TempFile file(XlsxWriter().sheet("Data", {num("A1", 1)}).build());
  // The variable belongs to the whole process, so it is removed at the end of the test to keep
  // later opens from printing. Its value has to be looked up anew for each open: remembering the
  // first one would break the check with "2" below, which must leave profiling off.
  for (const char* value : {"1", "true"}) {
    SCOPED_TRACE(value);
    ::setenv("CELLSIGHT_PROFILE_OPEN", value, 1);
    ::testing::internal::CaptureStdout();
    auto package = open_workbook_package(file.path.string(), "old");
    // Ends the capture before the assertion on the open, so that a failure there does not return
    // with standard output still redirected.
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(package);
    EXPECT_TRUE(out.starts_with("PERF_OPEN_WORKBOOK total_ms=")) << out;
    // The leading newline requires the package line to begin a line of its own after the workbook
    // line. The search for the sheet count then starts from here, so the workbook line cannot
    // satisfy it.
    const std::size_t second = out.find("\nPERF_OPEN_PACKAGE total_ms=");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find(" sheets=1 has_data_mashup=false vba_modules=0\n", second), std::string::npos);
    EXPECT_NE(out.find(" parse_time_ms=0 "), std::string::npos);
  }
  // Kept, not printed, for an open into the caller's pool.
  ::setenv("CELLSIGHT_PROFILE_OPEN", "1", 1);
  StringPool pool;
  std::vector<std::string> kept;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(open_workbook_beside(file.path.string(), "new", pool, kept));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The same two lines in the same order as the printed ones, so a caller that prints them later
  // reproduces the output of a sequential open.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].starts_with("PERF_OPEN_WORKBOOK total_ms=")) << kept[0];
  EXPECT_TRUE(kept[1].starts_with("PERF_OPEN_PACKAGE total_ms=")) << kept[1];
  ::setenv("CELLSIGHT_PROFILE_OPEN", "2", 1);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(open_workbook_package(file.path.string(), "old"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ::unsetenv("CELLSIGHT_PROFILE_OPEN");
}

}  // namespace
}  // namespace gridlark
