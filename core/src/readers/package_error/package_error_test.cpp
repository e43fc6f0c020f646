/*
 * Checks the package error's texts, its copying, the translation of grid reader errors and the
 * reading of optional parts. Texts the package error writes itself are spelled out in full, so a
 * change of wording or code must be made here too. Where a DataMashupError supplies the text, its
 * own message() is the expectation and only the forwarding is tested. The last test builds its
 * archive in memory.
 */
#include "core/src/readers/package_error/package_error.h"

#include <gtest/gtest.h>

#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using Kind = PackageError::Kind;

// Searches again one character past the start of the last match, so overlapping matches count:
// "aa" occurs twice in "aaa". An empty piece would match at every position, giving the text's
// length plus one.
std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

// The table has a row for each Kind, and a second InvalidXml row showing that position 0, 0 is
// printed as it is, not left out. Nothing here walks the enum, so a new kind needs a row added by
// hand.
TEST(PackageError, TextsCarryTheirCodesAndFields) {
  // Shared by two rows: the plain missing part, and the same error behind a bracketed path.
  const std::string missing =
      "[CSIGHT_PKG_003] missing required part: xl/worksheets/sheet1.xml. Suggestion: the "
      "workbook may be corrupt; re-save the file in Excel.";
  struct Case {
    PackageError error;
    std::string text;
  };
  const Case cases[] = {
      {PackageError(ContainerError::not_zip()),
       "[CSIGHT_CTR_003] not a ZIP container. Suggestion: verify the input is a ZIP-based .xlsx "
       "file."},
      {PackageError(GridParseError::invalid_address("A0")),
       "[CSIGHT_GRID_002] invalid cell address: A0. Suggestion: the workbook may be corrupt."},
      {PackageError::data_mashup(DataMashupError::base64_invalid()),
       DataMashupError::base64_invalid().message()},
      {PackageError::workbook_xml_missing(),
       "[CSIGHT_PKG_003] workbook.xml missing or unreadable. Suggestion: re-save the file in "
       "Excel or verify it is a valid .xlsx."},
      {PackageError::worksheet_xml_missing("Data"),
       "[CSIGHT_PKG_003] worksheet XML missing for sheet Data. Suggestion: re-save the file in "
       "Excel or verify it is a valid .xlsx."},
      {PackageError::serialization_error("bad"),
       "[CSIGHT_PKG_009] serialization error: bad. Suggestion: verify the workbook is a standard "
       ".xlsx saved by Excel."},
      {PackageError::not_a_zip("eof"),
       "[CSIGHT_PKG_001] not a valid ZIP file: eof. Suggestion: verify the input is a ZIP-based "
       "file and not corrupt."},
      {PackageError::no_data_mashup_use_tabular_model(),
       "[CSIGHT_PKG_010] PBIX/PBIT does not contain DataMashup.\nSuggestion: if this is an "
       "enhanced-metadata PBIX, export as PBIT to expose DataModelSchema. If this is a legacy "
       "PBIX, ensure DataMashup is present."},
      {PackageError::missing_part("xl/worksheets/sheet1.xml"), missing},
      {PackageError::invalid_xml("xl/workbook.xml", 3, 17, "m"),
       "[CSIGHT_PKG_004] invalid XML in 'xl/workbook.xml' at line 3, column 17: m. Suggestion: "
       "re-save the file in Excel."},
      {PackageError::invalid_xml("xl/workbook.xml", 0, 0, "m"),
       "[CSIGHT_PKG_004] invalid XML in 'xl/workbook.xml' at line 0, column 0: m. Suggestion: "
       "re-save the file in Excel."},
      {PackageError::unsupported_format("XLSB detected (xl/workbook.bin present); convert to "
                                        ".xlsx/.xlsm"),
       "[CSIGHT_PKG_009] unsupported format: XLSB detected (xl/workbook.bin present); convert to "
       ".xlsx/.xlsm. Suggestion: verify the workbook is a standard .xlsx saved by Excel."},
      {PackageError::read_part_failed("xl/a.xml", "inner"),
       "[CSIGHT_PKG_008] failed to read part 'xl/a.xml': inner"},
      {PackageError::data_mashup_part_error("customXml/item1.xml",
                                            DataMashupError::framing_invalid()),
       DataMashupError::framing_invalid().message() + " (in part 'customXml/item1.xml')"},
      {PackageError::with_path("C:/b.xlsx", PackageError::missing_part("xl/worksheets/sheet1.xml")),
       "[C:/b.xlsx] " + missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.debug());
    EXPECT_EQ(c.error.message(), c.text);
  }
}

// The wrapper's text already holds its source's text; it must show once.
TEST(PackageError, WrappedTextAppearsOnceAndSourceStaysReachable) {
  const PackageError wrapped =
      PackageError::with_path("b.xlsx", PackageError(ContainerError::not_opc()));
  // The assertions below look at the copy, so they fail if the copy constructor drops inner or the
  // container error inside it.
  const PackageError copy = wrapped;
  EXPECT_EQ(occurrences(copy.message(), "CSIGHT_CTR_004"), 1u);
  ASSERT_NE(copy.inner, nullptr);
  ASSERT_TRUE(copy.inner->container);
  EXPECT_EQ(copy.inner->container->kind, ContainerError::Kind::NotOpcPackage);
}

TEST(PackageError, GridErrorsNameTheirPart) {
  const std::string part = "xl/worksheets/sheet2.xml";
  struct Case {
    GridParseError grid;
    PackageError expected;
  };
  const Case cases[] = {
      {xml_error_at("ab\ncd", 4, "unterminated XML tag"),
       PackageError::invalid_xml(part, 2, 2, "unterminated XML tag")},
      {GridParseError::xml_error("no position"),
       PackageError::invalid_xml(part, 0, 0, "no position")},
      {GridParseError::invalid_address("A0"),
       PackageError::unsupported_format("invalid cell address 'A0' in " + part)},
      {GridParseError::shared_string_out_of_bounds(7),
       PackageError::unsupported_format("shared string index 7 out of bounds while parsing " +
                                        part)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid.debug());
    // Compared through debug(), which prints the kind and the fields that kind uses, because
    // PackageError declares no equality operator.
    EXPECT_EQ(grid_error_to_package_error(c.grid, part).debug(), c.expected.debug());
  }
  // These are the grid errors' own texts, with the grid code and suggestion that the translated
  // errors above do not carry.
  EXPECT_EQ(xml_error_at("ab\ncd", 4, "unterminated XML tag").message(),
            "[CSIGHT_GRID_001] XML parse error at line 2, column 2: unterminated XML tag. "
            "Suggestion: re-save the file in Excel or verify it is valid XML.");
  EXPECT_EQ(GridParseError::shared_string_out_of_bounds(7).message(),
            "[CSIGHT_GRID_003] shared string index 7 out of bounds. Suggestion: the workbook may "
            "be corrupt.");
  EXPECT_EQ(GridParseError::xml_error("m").message(),
            "[CSIGHT_GRID_001] XML parse error: m. Suggestion: re-save the file in Excel or verify "
            "it is valid XML.");
}

// Three names give three outcomes: "present" yields its bytes, "absent" has no entry and yields an
// empty optional, and "locked" has an entry that cannot be read, which must be an error and not
// pass for absent.
TEST(PackageError, OptionalPartIsAbsentOnlyWhenNotFound) {
  testing::ZipWriter w;
  w.add("present", "bytes").add(testing::ZipEntry{.name = "locked", .data = "x",
                                                  .encrypted_flag = true});
  auto zip = open_zip_container(w.finish_bytes(), ContainerLimits{});
  ASSERT_TRUE(zip);
  EXPECT_EQ(read_optional_part(*zip, "present").value(), "bytes");
  EXPECT_EQ(read_optional_part(*zip, "absent").value(), std::nullopt);
  auto locked = read_optional_part(*zip, "locked");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, Kind::ReadPartFailed);
  EXPECT_EQ(locked.error().part, "locked");
  // The text is the container error's whole message, so the reason survives although the
  // ContainerError itself is not kept in the package error.
  EXPECT_EQ(locked.error().text,
            ContainerError::zip_read("locked",
                                     "unsupported Zip archive: Password required to decrypt file")
                .message());
}

}  // namespace
}  // namespace gridlark
