/*
 * Tests the candidate name rule, then runs read_workbook_mashup over small archives built in
 * memory. The archives cover one DataMashup, none, two, and one whose text does not decode.
 */
#include "core/src/readers/excel_open_xml/workbook_mashup.h"

#include <gtest/gtest.h>

#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using namespace testing;

// Wraps a framed four-section stream as Base64 in a custom XML item, so the reader has to undo
// each layer.
std::string item_with_mashup() {
  const std::string stream = framed_stream({bytes_of("parts"), bytes_of("perm"), bytes_of("meta"),
                                            bytes_of("")});
  return custom_xml_item(base64_of(stream));
}

TEST(WorkbookMashup, CandidatesAreCustomXmlItemsByExactName) {
  EXPECT_TRUE(is_mashup_candidate("customXml/item1.xml"));
  EXPECT_TRUE(is_mashup_candidate("customXml/itemProps1.xml"));
  // The match is case-sensitive: "Item1" does not contain "item".
  EXPECT_FALSE(is_mashup_candidate("customXml/Item1.xml"));
  // Prefix and "item" both match here; the ".rels" ending alone rules it out.
  EXPECT_FALSE(is_mashup_candidate("customXml/_rels/item1.xml.rels"));
  EXPECT_FALSE(is_mashup_candidate("xl/customXml/item1.xml"));
}

TEST(WorkbookMashup, FindsOneAndRefusesASecond) {
  ZipWriter one;
  // The first item holds no DataMashup, so the search has to go on to the second.
  one.add("customXml/item1.xml", "<other xmlns=\"x\"/>").add("customXml/item2.xml", item_with_mashup());
  auto zip = open_zip_container(one.finish_bytes(), ContainerLimits{});
  auto found = read_workbook_mashup(*zip);
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_TRUE(*found);

  auto none = open_zip_container(ZipWriter().add("xl/workbook.xml", "<w/>").finish_bytes(), {});
  // Finding nothing is a success with an empty optional; value() would throw if the read had
  // failed.
  EXPECT_FALSE(read_workbook_mashup(*none).value());

  ZipWriter two;
  two.add("customXml/item1.xml", item_with_mashup()).add("customXml/item2.xml", item_with_mashup());
  auto zip2 = open_zip_container(two.finish_bytes(), ContainerLimits{});
  auto refused = read_workbook_mashup(*zip2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, PackageError::Kind::DataMashupPartError);
  // The error names the second entry in the archive, since the first had already been accepted.
  EXPECT_EQ(refused.error().part, "customXml/item2.xml");
  EXPECT_EQ(refused.error().mashup, DataMashupError::framing_invalid());

  ZipWriter bad;
  // The element is found but "!" is outside the Base64 alphabet, so the decoding step is what
  // fails.
  bad.add("customXml/item1.xml", custom_xml_item("not base64!"));
  auto zip3 = open_zip_container(bad.finish_bytes(), ContainerLimits{});
  auto error = read_workbook_mashup(*zip3);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().message(),
            DataMashupError::base64_invalid().message() + " (in part 'customXml/item1.xml')");
}

}  // namespace
}  // namespace gridlark
