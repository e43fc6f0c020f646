/*
 * Pins the exact wording of every error kind, one table row per kind built through its factory.
 * Each row is compared with the user-facing message and the diagnostic form, and the code is
 * checked against the one inside the message, so a change to any text must be made here as well.
 */
#include "core/src/readers/datamashup/datamashup_error.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

using E = DataMashupError;

// The payloads sit at the edges: 4294967295 is the largest 32-bit version, and the part size and
// entry count are each one above the limit they are shown with.
TEST(DataMashupError, TextsAndDebugForms) {
  struct Case {
    E error;
    const char* text;
    const char* debug;
  };
  const Case cases[] = {
      {E::base64_invalid(),
       "[CSIGHT_DM_001] base64 decoding failed. Suggestion: the workbook may be corrupt; re-save "
       "the file in Excel.",
       "Base64Invalid"},
      {E::unsupported_version(4294967295u),
       "[CSIGHT_DM_002] unsupported DataMashup version: 4294967295. Suggestion: update cellsight "
       "or re-save the file in Excel.",
       "UnsupportedVersion(4294967295)"},
      {E::framing_invalid(),
       "[CSIGHT_DM_003] invalid framing structure. Suggestion: the workbook may be corrupt.",
       "FramingInvalid"},
      {E::xml_error("invalid UTF-16 XML"),
       "[CSIGHT_DM_004] XML parse error: invalid UTF-16 XML. Suggestion: re-save the file in "
       "Excel.",
       "XmlError(\"invalid UTF-16 XML\")"},
      {E::invalid_header("metadata length prefix invalid"),
       "[CSIGHT_DM_006] invalid header: metadata length prefix invalid. Suggestion: the workbook "
       "may be corrupt.",
       "InvalidHeader(\"metadata length prefix invalid\")"},
      {E::inner_part_too_large("Formulas/Section1.m", 104857601, 104857600),
       "[CSIGHT_DM_005] inner package part too large: 'Formulas/Section1.m' (104857601 bytes, "
       "limit 104857600 bytes). Suggestion: possible nested ZIP bomb; increase limits only for "
       "trusted files.",
       "InnerPartTooLarge { path: \"Formulas/Section1.m\", size: 104857601, limit: 104857600 }"},
      {E::inner_too_many_entries(10001, 10000),
       "[CSIGHT_DM_007] inner package has too many entries: 10001 (limit: 10000). Suggestion: "
       "possible nested ZIP bomb; increase limits only for trusted files.",
       "InnerTooManyEntries { entries: 10001, max_entries: 10000 }"},
      {E::inner_total_too_large(524288000),
       "[CSIGHT_DM_008] inner package total uncompressed size exceeds limit: would exceed "
       "524288000 bytes. Suggestion: possible nested ZIP bomb; increase limits only for trusted "
       "files.",
       "InnerTotalTooLarge { limit: 524288000 }"},
  };
  for (const Case& c : cases) {
    // The debug form names the failing row, since it starts with the kind.
    SCOPED_TRACE(c.debug);
    // One side is a std::string, so the characters are compared and not the pointers.
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
    // Skips the opening bracket and takes the 13 characters of the code: "[CSIGHT_DM_001]
    // base64..." gives "CSIGHT_DM_001". A code of another length would need a new count here.
    EXPECT_EQ(c.error.message().substr(1, 13), c.error.code());
  }
}

}  // namespace
}  // namespace gridlark
