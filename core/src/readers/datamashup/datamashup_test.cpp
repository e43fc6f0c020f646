/*
 * Builds a complete DataMashup stream from hand-written sections and checks the record that comes
 * out, or the exact error text. The sections come from one helper; tests change single fields of
 * it, so each case differs from a good stream in a known way. Two tests start from a customXml
 * item and pass through text extraction, Base64 decoding, framing and building; the permission
 * test starts at the framing. A decryptor is handed in by each test, which lets the binding check
 * run without real data protection.
 */
#include "core/src/readers/datamashup/datamashup.h"

#include <gtest/gtest.h>

#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::ZipWriter;
using Status = PermissionBindingStatus;

// Two queries, the second with a quoted name containing a space. That name is written Sales%20Data
// in the metadata path, so the pair exercises the decoding of item paths.
constexpr const char* kSection =
    "section Section1;\r\n\r\nshared Sales = 1;\r\n\r\nshared #\"Sales Data\" = Sales + 1;";

// The good baseline that the tests vary. Only the bindings are a parameter; with the default they
// are empty, which the builder reports as Absent. The other three sections are built from the same
// text on each call.
testing::MashupSections sections(Bytes bindings = {}) {
  testing::MashupSections s;
  s.package_parts = bytes_of(ZipWriter()
                                 .add("Config/Package.xml", "<Package/>")
                                 .add("Formulas/Section1.m", kSection)
                                 .finish());
  s.permissions = bytes_of(
      "<PermissionList><CanEvaluateFuturePackages>true</CanEvaluateFuturePackages>"
      "<FirewallEnabled>false</FirewallEnabled>"
      "<WorkbookGroupType>Organizational</WorkbookGroupType></PermissionList>");
  // Only the first item carries entries. FillEnabled with "l1" is expected to become
  // load_to_sheet, and group id "sg-1" to become "g-1", without its first letter. The second item
  // has empty StableEntries and is expected to be connection-only.
  s.metadata = bytes_of(
      "<LocalPackageMetadataFile><Items>"
      "<Item><ItemLocation><ItemType>Formula</ItemType><ItemPath>Section1/Sales</ItemPath>"
      "</ItemLocation><StableEntries><Entry Type=\"FillEnabled\" Value=\"l1\"/>"
      "<Entry Type=\"QueryGroupID\" Value=\"sg-1\"/></StableEntries></Item>"
      "<Item><ItemLocation><ItemType>Formula</ItemType><ItemPath>Section1/Sales%20Data</ItemPath>"
      "</ItemLocation><StableEntries/></Item>"
      "</Items></LocalPackageMetadataFile>");
  s.permission_bindings = std::move(bindings);
  return s;
}

// The workbook road: customXml item -> text -> bytes -> framing -> record.
std::expected<DataMashup, DataMashupError> open_item(const std::string& item,
                                                     const BindingDecryptor& decryptor) {
  auto text = extract_mashup_text(item);
  // The result has two layers: an error for an item that could not be read, and a success holding
  // none for an item without a DataMashup element. Both must be ruled out before the double
  // dereference below.
  if (!text) return std::unexpected(text.error());
  // A missing element is not an error for the extractor, so this helper turns it into one to keep
  // a single failure path for the tests.
  if (!*text) return std::unexpected(DataMashupError::framing_invalid());
  auto stream = decode_mashup_base64(**text);
  if (!stream) return std::unexpected(stream.error());
  auto raw = parse_framing(*stream);
  if (!raw) return std::unexpected(raw.error());
  // The sections in raw are copies, so they do not depend on the decoded stream.
  return build_data_mashup(*raw, decryptor);
}

// Base64 broken into lines as Excel writes long text.
std::string wrapped(const std::string& base64) {
  std::string out;
  // Each piece holds up to 76 characters and the line ends alternate: the piece at 0 ends in CR
  // LF, the one at 76 in LF, TAB and space, the one at 152 in CR LF again. The decoder has to drop
  // all four characters for the text to be valid. substr cuts the last piece short at the end of
  // the text.
  for (std::size_t pos = 0; pos < base64.size(); pos += 76)
    out += base64.substr(pos, 76) + (pos % 152 == 0 ? "\r\n" : "\n\t ");
  return out;
}

// The same item is read once as UTF-8 and once as little-endian UTF-16 with a byte-order mark.
// Both passes must give the same record, so the expectations sit inside the loop.
TEST(BuildDataMashup, FromCustomXmlItemInUtf8AndUtf16) {
  const std::string item =
      testing::custom_xml_item(wrapped(testing::base64_of(testing::framed_stream(sections()))));
  NoDataProtectionDecryptor decryptor;
  for (const std::string& bytes : {item, testing::utf16_of(item, true, true)}) {
    auto mashup = open_item(bytes, decryptor);
    ASSERT_TRUE(mashup) << mashup.error().debug();
    EXPECT_EQ(mashup->version, 0u);
    EXPECT_EQ(mashup->package_parts.main_section, kSection);
    EXPECT_EQ(mashup->package_parts.package_xml, "<Package/>");
    EXPECT_EQ(mashup->binding_status, Status::Absent);
    // With no bindings there is nothing to check the permissions against, and the values read from
    // the XML are kept.
    EXPECT_EQ(mashup->permissions, (Permissions{true, false, "Organizational"}));
    ASSERT_EQ(mashup->metadata.formulas.size(), 2u);
    const QueryMetadata& sales = mashup->metadata.formulas[0];
    EXPECT_EQ(sales.item_path, "Section1/Sales");
    EXPECT_TRUE(sales.load_to_sheet);
    EXPECT_FALSE(sales.is_connection_only);
    EXPECT_EQ(sales.group_path, "g-1");
    EXPECT_EQ(mashup->metadata.formulas[1].formula_name, "Sales Data");
    EXPECT_TRUE(mashup->metadata.formulas[1].is_connection_only);
  }
}

// Runs one set of parts and permissions against different bindings and decryptors. Absent, null
// and verified bindings keep the permissions as read, while unverifiable and invalid ones replace
// them with the defaults. None of these outcomes is an error: the mashup is still built.
TEST(BuildDataMashup, BindingStatusDecidesThePermissions) {
  const testing::MashupSections plain = sections();
  // Made from the same parts and permissions that each case puts in its stream. The verified row
  // therefore relies on sections() giving identical bytes on every call.
  const Bytes verified = testing::binding_plaintext(plain.package_parts, plain.permissions);
  // Covers the right parts but other permissions, so one differing digest must be enough to make
  // the binding Invalid.
  const Bytes mismatched = testing::binding_plaintext(plain.package_parts, bytes_of("other"));
  const Permissions as_read{true, false, "Organizational"};
  const Permissions defaults;
  testing::FixedPlaintextDecryptor verifying(verified), mismatching(mismatched);
  NoDataProtectionDecryptor none;
  struct Case {
    const char* name;
    Bytes bindings;
    const BindingDecryptor* decryptor;
    Status status;
    Permissions permissions;
    std::size_t warnings;
  };
  // The last three rows share the bytes 1, 2, 3 and differ only in the decryptor, so the status
  // there follows from the decryption result and not from the stored bytes. A single zero byte is
  // the null binding, which is distinct from an empty section.
  const Case cases[] = {
      {"empty", {}, &none, Status::Absent, as_read, 0},
      {"null_binding", {0}, &none, Status::NullBinding, as_read, 0},
      {"no_data_protection", {1, 2, 3}, &none, Status::Unverifiable, defaults, 1},
      {"verified", {1, 2, 3}, &verifying, Status::Verified, as_read, 0},
      {"digest_differs", {1, 2, 3}, &mismatching, Status::Invalid, defaults, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = parse_framing(testing::framed_stream(sections(c.bindings)));
    ASSERT_TRUE(raw);
    auto mashup = build_data_mashup(*raw, *c.decryptor);
    ASSERT_TRUE(mashup) << mashup.error().debug();
    EXPECT_EQ(mashup->binding_status, c.status);
    EXPECT_EQ(mashup->permissions, c.permissions);
    // The raw bindings are kept in the record whatever the status, also when the check failed.
    EXPECT_EQ(mashup->permission_bindings, c.bindings);
  }
}

TEST(BuildDataMashup, ErrorTextsAlongTheWorkbookRoad) {
  testing::MashupSections no_section = sections();
  no_section.package_parts = bytes_of(ZipWriter().add("Config/Package.xml", "<Package/>").finish());
  ZipWriter crowded;
  crowded.add("Config/Package.xml", "<Package/>").add("Formulas/Section1.m", kSection);
  // With the two parts added above, 9999 more make 10001 entries, one over the limit of 10000.
  for (int n = 0; n < 9999; ++n) crowded.add("f" + std::to_string(n), "", false);
  testing::MashupSections too_many = sections();
  too_many.package_parts = bytes_of(crowded.finish());
  testing::MashupSections too_large = sections();
  too_large.package_parts = bytes_of(
      ZipWriter()
          .add("Config/Package.xml", "<Package/>")
          .add({.name = "Formulas/Section1.m", .data = kSection, .recorded_size = 104857601})
          .finish());
  testing::MashupSections bad_metadata = sections();
  // Eight bytes: four zeros, then FF 00 00 00, which is 255 when read as little-endian, with
  // nothing after it. The explicit length of 4 is needed because the literal contains NUL bytes.
  bad_metadata.metadata = bytes_of(std::string(4, '\0') + std::string("\xFF\0\0\0", 4));

  std::string version_one = testing::framed_stream(sections(), 1);
  // When the stream length is a multiple of 3, its Base64 has no padding to strip and would stay
  // valid. Adding "QQ" then leaves a remainder of 2 characters, which needs "==", so the text is
  // refused in either case.
  std::string unpadded = testing::base64_of(testing::framed_stream(sections()));
  while (unpadded.back() == '=') unpadded.pop_back();
  if (unpadded.size() % 4 == 0) unpadded += "QQ";  // make sure padding is due
  struct Case {
    const char* name;
    std::string base64;
    const char* text;
  };
  const auto b64 = [](const testing::MashupSections& s) {
    return testing::base64_of(testing::framed_stream(s));
  };
  // The rows fail at different stages. The unpadded text stops at Base64 decoding, the version and
  // the nineteen bytes stop at the framing, and the other rows have valid framing and are refused
  // while the record is built.
  const Case cases[] = {
      {"version_one", testing::base64_of(version_one),
       "[CSIGHT_DM_002] unsupported DataMashup version: 1. Suggestion: update cellsight or "
       "re-save the file in Excel."},
      {"nineteen_bytes", testing::base64_of(std::string(19, '\0')),
       "[CSIGHT_DM_003] invalid framing structure. Suggestion: the workbook may be corrupt."},
      {"unpadded", unpadded,
       "[CSIGHT_DM_001] base64 decoding failed. Suggestion: the workbook may be corrupt; re-save "
       "the file in Excel."},
      {"no_main_section", b64(no_section),
       "[CSIGHT_DM_003] invalid framing structure. Suggestion: the workbook may be corrupt."},
      {"too_many_inner_entries", b64(too_many),
       "[CSIGHT_DM_007] inner package has too many entries: 10001 (limit: 10000). Suggestion: "
       "possible nested ZIP bomb; increase limits only for trusted files."},
      {"inner_part_too_large", b64(too_large),
       "[CSIGHT_DM_005] inner package part too large: 'Formulas/Section1.m' (104857601 bytes, "
       "limit 104857600 bytes). Suggestion: possible nested ZIP bomb; increase limits only for "
       "trusted files."},
      {"metadata_prefix", b64(bad_metadata),
       "[CSIGHT_DM_006] invalid header: metadata length prefix invalid. Suggestion: the workbook "
       "may be corrupt."},
  };
  NoDataProtectionDecryptor decryptor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mashup = open_item(testing::custom_xml_item(c.base64), decryptor);
    ASSERT_FALSE(mashup);
    // Compares the whole message, so a change to a code, limit or suggestion in the error texts
    // must be made here too.
    EXPECT_EQ(mashup.error().message(), c.text);
  }
}

}  // namespace
}  // namespace gridlark
