/*
 * Checks the exact normalised text, notes and errors for each document type, and the GUID helpers
 * on their own. Most report tests go through two small wrappers, one expecting success and one
 * expecting failure, so a test can compare plain strings. The GUID tests call parse_pbir_json and
 * normalize_guids directly with their own table, which lets them see the numbering and fill the
 * table beforehand.
 */
#include "core/src/output/pbip_normalize/normalize_pbip_text.h"

#include <string>

#include <gtest/gtest.h>

#include "core/src/output/pbip_normalize/guid_placeholders.h"
#include "core/src/output/pbip_normalize/pbir_json.h"

namespace gridlark {
namespace {

// The first GUID has lower-case digits only, the second mixes both cases.
constexpr std::string_view kG1 = "0a1b2c3d-0000-1111-2222-333344445555";
constexpr std::string_view kG2 = "aaaaaaaa-0000-1111-2222-abcdefABCDEF";

// An unexpected failure is reported with its message and gives an empty string, so the test runs
// on without reading a missing value.
std::string normalized(std::string_view json, PbipProfile profile) {
  auto result = normalize_pbip_text(PbipDocType::Report, json, profile);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return result ? result->text : "";
}

std::string error_of(std::string_view json) {
  auto result = normalize_pbip_text(PbipDocType::Report, json, PbipProfile::Balanced);
  EXPECT_FALSE(result.has_value());
  return result ? "" : result.error();
}

TEST(NormalizePbipText, CanonicalJsonSortsMembersAndNumbersGuids) {
  // The text puts pageId before name, the reverse of byte order, so that the numbering shows which
  // order the walk takes.
  const std::string doc = std::string(R"({"pageId":")") + std::string(kG1) + R"(","name":")" + std::string(kG2) +
                          R"(","Zeta":1,"alpha":[1e2,10]})";
  // Upper case sorts before lower case in byte order, so Zeta leads. 1e2 was read as a
  // floating-point number and prints as 100.0, while 10 stays an integer. The GUID under name
  // stays, since that key is not id-like.
  EXPECT_EQ(normalized(doc, PbipProfile::Balanced),
            "{\n  \"Zeta\": 1,\n  \"alpha\": [\n    100.0,\n    10\n  ],\n  \"name\": \"" + std::string(kG2) +
                "\",\n  \"pageId\": \"GUID_0001\"\n}\n");
  // Now name is a candidate as well and is walked before pageId, so it takes number 1 and pageId
  // moves to 2.
  EXPECT_EQ(normalized(doc, PbipProfile::Aggressive),
            "{\n  \"Zeta\": 1,\n  \"alpha\": [\n    100.0,\n    10\n  ],\n  \"name\": \"GUID_0001\",\n"
            "  \"pageId\": \"GUID_0002\"\n}\n");
  const auto note = normalize_pbip_text(PbipDocType::Report, doc, PbipProfile::Aggressive);
  EXPECT_EQ(note->note, "PBIR: canonical JSON (sorted keys), GUID normalization: all GUID-like strings");
}

TEST(NormalizePbipText, ScalarsAndEmptyContainers) {
  // The first two numbers are the ends of the signed and unsigned 64-bit ranges and must come back
  // digit for digit. The escaped é becomes UTF-8 bytes, while the control character stays escaped.
  EXPECT_EQ(normalized(R"([-9223372036854775808,18446744073709551615,-0.5,1e16,"a/\u00e9\u0001\"\\\t",{},[],null,true])",
                       PbipProfile::Balanced),
            "[\n  -9223372036854775808,\n  18446744073709551615,\n  -0.5,\n  1e+16,\n"
            "  \"a/\xC3\xA9\\u0001\\\"\\\\\\t\",\n  {},\n  [],\n  null,\n  true\n]\n");
  // A repeated member keeps its last value; a top-level scalar is a document too.
  EXPECT_EQ(normalized(R"({"a":1,"a":2})", PbipProfile::Balanced), "{\n  \"a\": 2\n}\n");
  EXPECT_EQ(normalized(R"("x")", PbipProfile::Balanced), "\"x\"\n");
}

TEST(NormalizePbipText, ReadErrorsNameTheirPlace) {
  EXPECT_TRUE(error_of("{\"a\":\n").starts_with("PBIR JSON parse error: ")) << error_of("{\"a\":\n");
  EXPECT_NE(error_of("{\"a\":\n").find("line 2"), std::string::npos);
  // The JSON reader would skip a byte-order mark; the document is refused.
  EXPECT_EQ(error_of("\xEF\xBB\xBF{}"),
            "PBIR JSON parse error: syntax error at line 1, column 1: a byte-order mark is not JSON");
  // Comments and trailing commas, which lenient readers accept, are errors here.
  EXPECT_TRUE(error_of("{} // note").starts_with("PBIR JSON parse error: "));
  EXPECT_TRUE(error_of("[1,]").starts_with("PBIR JSON parse error: "));
}

TEST(NormalizePbipText, NestingIsBoundedWhileReading) {
  const auto nested = [](std::size_t depth, std::string_view before = "") {
    return std::string(before) + std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(normalize_pbip_text(PbipDocType::Report, nested(512), PbipProfile::Balanced).has_value());
  // On a single line the column equals the depth, so the first bracket too many is at column 513.
  EXPECT_EQ(error_of(nested(513)), "PBIR JSON parse error: nesting deeper than 512 at line 1, column 513");
  // Strings holding brackets do not count; the place is on the right line.
  EXPECT_EQ(error_of("{\"k[\":\n  " + nested(1000000)),
            "PBIR JSON parse error: nesting deeper than 512 at line 2, column 514");
}

TEST(NormalizePbipText, StrictAndModelDocumentsAreOnlyLexical) {
  const auto strict = normalize_pbip_text(PbipDocType::Report, "{not json \r\n", PbipProfile::Strict);
  ASSERT_TRUE(strict.has_value());
  EXPECT_EQ(strict->text, "{not json\n");
  EXPECT_EQ(strict->note, "PBIR strict: text normalization only (no JSON parsing)");
  const auto model = normalize_pbip_text(PbipDocType::Model, "table T \r\n", PbipProfile::Aggressive);
  EXPECT_EQ(model->text, "table T\n");
  EXPECT_EQ(model->note, "TMDL: lexical normalization (line endings + trailing whitespace), profile=aggressive");
  const auto other = normalize_pbip_text(PbipDocType::Other, "x", PbipProfile::Strict);
  EXPECT_EQ(other->note, "Other: text normalization only (profile=strict)");
}

TEST(GuidPlaceholders, IdLikeKeys) {
  // " ID " passes after trimming, and "visualGUIDs" because it holds "guid" in some case.
  for (const char* key : {"id", "pageId", "visualID", "objectId", "OBJECTID", "ReportGuid", " ID ", "visualGUIDs"}) {
    EXPECT_TRUE(is_id_like_key(key)) << key;
  }
  // "userid" and "paid" end in a lower-case "id", and "visualIds" ends in "s", so no rule takes
  // them.
  for (const char* key : {"userid", "paid", "ids", "identity", "visualIds", "", "   "}) {
    EXPECT_FALSE(is_id_like_key(key)) << key;
  }
}

TEST(GuidPlaceholders, GuidShape) {
  EXPECT_TRUE(is_guid_text(kG1));
  EXPECT_TRUE(is_guid_text(kG2));
  // The first three have the wrong length. The last two have 36 characters, but one ends in a
  // non-hexadecimal letter and the other has a digit where the first dash belongs.
  for (const std::string& bad : {"{" + std::string(kG1) + "}", std::string(kG1) + "0", " " + std::string(kG1),
                                std::string("0a1b2c3d-0000-1111-2222-33334444555g"),
                                std::string("0a1b2c3d00000-1111-2222-333344445555")}) {
    EXPECT_FALSE(is_guid_text(bad)) << bad;
  }
}

TEST(GuidPlaceholders, NumberingFollowsMemberOrderAndRepeats) {
  std::string upper(kG1);
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The text lists b before a, yet the walk starts at a, so the GUID under a takes number 1 and
  // turns up again inside b.
  auto value = parse_pbir_json(R"({"b":{"visualGUIDs":[")" + std::string(kG2) + R"(",")" + std::string(kG1) +
                               R"("]},"a":{"id":")" + std::string(kG1) + R"("},"c":{"id":")" + upper +
                               R"("},"d":{"visualIds":[")" + std::string(kG1) + R"("]}})");
  ASSERT_TRUE(value.has_value());
  GuidTable table;
  normalize_guids(*value, std::nullopt, PbipProfile::Balanced, table);
  EXPECT_EQ((*value)["a"]["id"], "GUID_0001");
  EXPECT_EQ((*value)["b"]["visualGUIDs"][0], "GUID_0002");
  EXPECT_EQ((*value)["b"]["visualGUIDs"][1], "GUID_0001");
  EXPECT_EQ((*value)["c"]["id"], "GUID_0003");  // case counts
  // This GUID is already in the table, but "visualIds" is not id-like, so the string stays as it
  // was.
  EXPECT_EQ((*value)["d"]["visualIds"][0], std::string(kG1));

  // Past GUID_9999 the number simply grows.
  for (std::size_t n = table.size(); n < 9999; ++n) table.emplace(std::to_string(n), "");
  nlohmann::json late = std::string(kG2).replace(0, 8, "bbbbbbbb");
  normalize_guids(late, "id", PbipProfile::Balanced, table);
  EXPECT_EQ(late, "GUID_10000");
}

TEST(NormalizePbipText, GuidOnlyDifferencesNormaliseEqual) {
  const auto doc = [](std::string_view guid) {
    return std::string(R"({"visuals":[{"id":")") + std::string(guid) + R"(","x":1}]})";
  };
  // Each call has its own table, so either GUID becomes GUID_0001 and the texts match.
  EXPECT_EQ(normalized(doc(kG1), PbipProfile::Balanced), normalized(doc(kG2), PbipProfile::Balanced));
}

}  // namespace
}  // namespace gridlark
