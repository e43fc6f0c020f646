/*
 * Checks the reader of the outer DataMashup stream and its base64 decoder against hand-built
 * input. The framing tests assemble little-endian length fields and zero bytes with the small
 * helpers below, or take a whole stream from the fixture, then compare the parsed sections or the
 * exact error. The base64 tests feed text straight to the decoder and compare the bytes or the
 * error kind.
 */
#include "core/src/datamashup_framing.h"

#include <gtest/gtest.h>

#include "core/src/testing/datamashup_fixture.h"

namespace gridlark {
namespace {

using testing::Bytes;
using testing::bytes_of;
using Kind = DataMashupError::Kind;

// Each cast keeps the low eight bits, so the least significant byte comes first: 2 becomes 02 00
// 00 00.
std::string u32_le(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// A literal converted to std::string ends at its first NUL, so zero bytes have to come in through
// zeros() or u32_le().
std::string concat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

TEST(ParseFraming, SplitsTheFourSections) {
  // The values are 8, 14, 4 and 1 bytes long, so a section cut at a wrong offset or swapped with
  // another does not compare equal.
  const testing::MashupSections sections{bytes_of("PK-parts"), bytes_of("<Permissions/>"),
                                         bytes_of("meta"), Bytes{0}};
  auto raw = parse_framing(testing::framed_stream(sections));
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_EQ(raw->version, 0u);
  EXPECT_EQ(raw->package_parts, sections.package_parts);
  EXPECT_EQ(raw->permissions, sections.permissions);
  EXPECT_EQ(raw->metadata, sections.metadata);
  EXPECT_EQ(raw->permission_bindings, sections.permission_bindings);

  // Twenty zero bytes are the smallest whole stream: version 0 and four lengths of 0.
  auto empty = parse_framing(zeros(20));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, RawDataMashup{});
}

TEST(ParseFraming, RefusesBrokenStreams) {
  const std::string trailing = zeros(21);
  // Bindings length 2 with only one byte left.
  const std::string short_bindings = concat({zeros(16), u32_le(2), "\x07"});
  struct Case {
    const char* name;
    std::string stream;
    DataMashupError error;
  };
  // The first two rows fix the order of checks: 19 bytes fail as framing before the version is
  // looked at, 20 bytes with version 1 fail on the version. The all-ones lengths guard against
  // wrapping: in 32 bits, offset 8 plus 0xFFFFFFFF is 7, which would seem to fit.
  const Case cases[] = {
      {"version_one_but_19_bytes", concat({u32_le(1), zeros(15)}),
       DataMashupError::framing_invalid()},
      {"version_one", concat({u32_le(1), zeros(16)}), DataMashupError::unsupported_version(1)},
      {"byte_after_bindings", trailing, DataMashupError::framing_invalid()},
      {"bindings_one_byte_short", short_bindings, DataMashupError::framing_invalid()},
      {"parts_length_all_ones", concat({u32_le(0), u32_le(0xFFFFFFFFu), zeros(12)}),
       DataMashupError::framing_invalid()},
      {"metadata_length_all_ones",
       concat({u32_le(0), u32_le(0), u32_le(0), u32_le(0xFFFFFFFFu), u32_le(0)}),
       DataMashupError::framing_invalid()},
      // The parts swallow what would be the later length fields.
      {"no_room_for_a_length", concat({u32_le(0), u32_le(12), zeros(12)}),
       DataMashupError::framing_invalid()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = parse_framing(c.stream);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error(), c.error);
  }
  EXPECT_EQ(parse_framing(concat({u32_le(1), zeros(16)})).error().message(),
            "[CSIGHT_DM_002] unsupported DataMashup version: 1. Suggestion: update cellsight or "
            "re-save the file in Excel.");
}

TEST(DecodeMashupBase64, AcceptsCanonicalTextAcrossWhiteSpace) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJDREVG", "ABCDEF"},
      {"QUJD\r\nREVG\r\n", "ABCDEF"},
      {"\tQU JD\fRE\nVG ", "ABCDEF"},
      {"Q Q = =", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = decode_mashup_base64(c.text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(DecodeMashupBase64, RefusesNonCanonicalText) {
  // In "QR==" the R is 17, binary 010001; its top two bits complete the "A" and the remaining 0001
  // should be zero, as in "QQ==".
  const char* cases[] = {
      "QQ",          // padding left out
      "QQ=",         // padding cut short
      "QUI",         // padding left out
      "QR==",        // non-zero trailing bits
      "QUJ=",        // non-zero trailing bits
      "QQ==x",       // text after the padding
      "QQ==QQ==",    // padding in the middle
      "QUJD\vREVG",  // vertical tab is not among the dropped white space
      "QUJD-_EVG",   // URL-safe alphabet
      "Q===",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto decoded = decode_mashup_base64(text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, Kind::Base64Invalid);
  }
}

}  // namespace
}  // namespace gridlark
