/*
 * Checks how relationship targets become part paths, which XML elements count as relationships,
 * and how the workbook's relationship part is read from a zip container. The path tests are tables
 * of plain strings. The XML tests parse literal documents, and the last test builds small archives
 * in memory to cover a good, an absent and a malformed part. No files on disk are needed.
 */
#include "core/src/readers/excel_open_xml/relationships.h"

#include <gtest/gtest.h>

#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

TEST(Relationships, ResolvesTargetsToPartPaths) {
  struct Case {
    const char* target;
    const char* xl;        // resolve_xl_target
  };
  // This resolver only fixes the prefix: repeated leading slashes all go, "XL/" is not taken for
  // "xl/", and ".." stays in the result.
  const Case xl_cases[] = {
      {"worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"//worksheets/s.xml", "xl/worksheets/s.xml"},
      {"XL/sheet.xml", "xl/XL/sheet.xml"},
      {"../x.xml", "xl/../x.xml"},
  };
  for (const Case& c : xl_cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(resolve_xl_target(c.target), c.xl);
  }

  struct RelCase {
    const char* source;
    const char* target;
    const char* path;
  };
  // These paths are normalised as well. "../../../a.xml" removes "worksheets" and "xl", and its
  // third ".." has nothing left to remove. The padded target must be trimmed, no-break space
  // included, before its leading "/" can be seen.
  const RelCase rel_cases[] = {
      {"xl/worksheets/sheet1.xml", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml"},
      {"xl/worksheets/sheet1.xml", "/xl/drawings/d.xml", "xl/drawings/d.xml"},
      {"xl/worksheets/sheet1.xml", " \t/xl/drawings/d.xml\xC2\xA0 ", "xl/drawings/d.xml"},
      {"xl/worksheets/sheet1.xml", "../../../a.xml", "a.xml"},
      {"xl/worksheets/sheet1.xml", "xl/charts/c.xml", "xl/charts/c.xml"},
      {"xl/worksheets/sheet1.xml", "./d/./e.xml", "xl/worksheets/d/e.xml"},
      // Backslashes are not separators and are kept as written.
      {"xl/worksheets/sheet1.xml", "..\\drawings\\d.xml", "xl/worksheets/..\\drawings\\d.xml"},
      {"book.xml", "x/y.xml", "x/y.xml"},
      {"/xl/drawings/drawing1.xml", "../charts/chart1.xml", "xl/charts/chart1.xml"},
  };
  for (const RelCase& c : rel_cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(resolve_relationship_target(c.source, c.target), c.path);
  }
}

TEST(Relationships, RelationshipPartPathsAndFallbackSheetPaths) {
  EXPECT_EQ(sheet_rels_path("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_EQ(sheet_rels_path("xl/drawings/drawing1.xml"), "xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_EQ(sheet_rels_path("book.xml"), "_rels/book.xml.rels");
  EXPECT_EQ(sheet_rels_path("/book.xml"), "_rels/book.xml.rels");

  const RelationshipMap none;
  // With an empty map the id is of no use, so the name comes from sheet id 3 and not from position
  // 1; the next case has no sheet id and uses the position.
  EXPECT_EQ(worksheet_part_path("rId1", 3, 1, none), "xl/worksheets/sheet3.xml");
  EXPECT_EQ(worksheet_part_path(std::nullopt, std::nullopt, 2, none), "xl/worksheets/sheet2.xml");
  const RelationshipMap map{{"rId1", "/xl/worksheets/data.xml"}};
  EXPECT_EQ(worksheet_part_path("rId1", 3, 1, map), "xl/worksheets/data.xml");
  // An id missing from a filled map falls back in the same way.
  EXPECT_EQ(worksheet_part_path("rId9", 3, 1, map), "xl/worksheets/sheet3.xml");
}

TEST(Relationships, ParsesElementsByExactNameAndDecodesAttributes) {
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships>"
      "<Relationship Id=\"rId1\" Type=\"x/drawing\" Target=\"a&amp;b.xml\"/>"
      "<Relationship Id=\"rId1\" Type=\"x/drawing\" Target=\"second.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"x/Drawing\" Target=\"vml.xml\"/>"
      "<x:Relationship Id=\"rId3\" Type=\"x/drawing\" Target=\"prefixed.xml\"/>"
      "<Relationship Type=\"x/drawing\"/>"
      "</Relationships>";
  const auto map = parse_relationships(rels).value();
  // The two entries are rId1 and rId2. The "x" prefix is never declared, so rId3 does not count,
  // and the last element has neither id nor target.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("rId1"), "second.xml");
  // The list keeps both targets of the repeated id, where the map kept only the later one.
  // "x/Drawing" is left out because the match is case-sensitive.
  EXPECT_EQ(find_drawing_relationship(rels).value(),
            (std::vector<std::string>{"a&b.xml", "second.xml"}));

  auto bad = parse_relationships("<Relationships>\n<Relationship Id=\"a&nbsp;\" Target=\"t\"/>");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, GridParseError::Kind::XmlErrorAt);
  EXPECT_EQ(bad.error().line, 2u);
  EXPECT_NE(bad.error().text.find("Unrecognized escape symbol"), std::string::npos);
}

// Some libraries write the relationships namespace under a prefix; a prefix
// counts only where it is declared for that namespace, on the element or an
// ancestor.
TEST(Relationships, ReadsElementsUnderAPrefixDeclaredForTheirNamespace) {
  const std::string ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  struct Case {
    const char* name;
    std::string rels;
    RelationshipMap expected;
  };
  // In the second case the prefix belongs to one empty element and must be gone for its sibling.
  // In the last one the inner declaration hides the outer until </g>, after which "a" counts again
  // and rId2 is found.
  const Case cases[] = {
      {"prefix declared on the root",
       "<ns0:Relationships xmlns:ns0=\"" + ns + "\"><ns0:Relationship Id=\"rId1\" Target=\"a.xml\" />"
       "</ns0:Relationships>",
       {{"rId1", "a.xml"}}},
      {"prefix declared on the element itself",
       "<Relationships xmlns=\"" + ns + "\"><p:Relationship xmlns:p=\"" + ns + "\" Id=\"rId1\" Target=\"a.xml\"/>"
       "<p:Relationship Id=\"rId2\" Target=\"out-of-scope.xml\"/></Relationships>",
       {{"rId1", "a.xml"}}},
      {"prefix of another namespace",
       "<r:Relationships xmlns:r=\"urn:other\"><r:Relationship Id=\"rId1\" Target=\"a.xml\"/></r:Relationships>",
       {}},
      {"prefix redeclared for another namespace inside",
       "<a:Relationships xmlns:a=\"" + ns + "\"><g xmlns:a=\"urn:other\"><a:Relationship Id=\"rId1\" Target=\"x.xml\"/></g>"
       "<a:Relationship Id=\"rId2\" Target=\"b.xml\"/></a:Relationships>",
       {{"rId2", "b.xml"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_relationships(c.rels).value(), c.expected);
  }
}

TEST(Relationships, WorkbookRelationshipsKeepWorksheetTypesOnly) {
  const std::string rels =
      "<Relationships>"
      "<Relationship Id=\"rId1\" Type=\"http://x/relationships/worksheet\" Target=\"s1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://x/relationships/chartsheet\" Target=\"c.xml\"/>"
      "</Relationships>";
  testing::ZipWriter w;
  w.add("xl/_rels/workbook.xml.rels", rels);
  auto zip = open_zip_container(w.finish_bytes(), ContainerLimits{});
  ASSERT_TRUE(zip);
  OpenWorkbookProfile profile;
  const auto map = read_worksheet_relationships(*zip, &profile).value();
  // The chartsheet relationship is read too, but this function returns worksheets only.
  EXPECT_EQ(map, (RelationshipMap{{"rId1", "s1.xml"}}));
  // The size counted is that of the part's content, not of its entry in the archive.
  EXPECT_EQ(profile.workbook_rels_bytes, rels.size());

  auto empty = open_zip_container(testing::ZipWriter().add("x", "y").finish_bytes(), {});
  // An archive without the part gives an empty map and no error; the null profile shows that
  // profiling is optional.
  EXPECT_TRUE(read_worksheet_relationships(*empty, nullptr).value().empty());

  testing::ZipWriter broken;
  // The second tag is cut off. "<Relationships>" fills columns 1 to 15, so the error is expected
  // at column 16, where the unfinished tag begins.
  broken.add("xl/_rels/workbook.xml.rels", "<Relationships><Relationship");
  auto zip2 = open_zip_container(broken.finish_bytes(), ContainerLimits{});
  auto err = read_worksheet_relationships(*zip2, nullptr);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind, PackageError::Kind::InvalidXml);
  EXPECT_EQ(err.error().part, "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(err.error().line, 1u);
  EXPECT_EQ(err.error().column, 16u);
}

}  // namespace
}  // namespace gridlark
