/*
 * Tests the three outer steps of reading a DataMashup separately: splitting the binary framing,
 * decoding strict Base64, and pulling the element text out of a customXml item. Streams are
 * assembled byte by byte from small helpers, so that a length field can be made to disagree with
 * the bytes that follow it. Most tests are tables whose rows name one input form each, with
 * accepted and refused inputs kept apart. Where an error's wording comes from the XML reader, only
 * its kind and the presence of a message are checked.
 */
#include "core/src/readers/datamashup/framing.h"

#include <gtest/gtest.h>

#include "core/src/testing/datamashup_fixture.h"

namespace gridlark {
namespace {

using testing::Bytes;
using testing::bytes_of;
using Kind = DataMashupError::Kind;

// Lowest byte first, as the framing stores integers: 513 becomes 01 02 00 00. The braces build the
// string from four separate characters, so zero bytes are kept.
std::string u32_le(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// Takes std::string parts, whose lengths include NUL bytes. A plain literal passed in is cut at
// its first NUL, so zero bytes have to come from zeros or u32_le.
std::string concat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

// Gives each section a different length and content, so a swapped order or a wrong offset would
// show up.
TEST(ParseFraming, SplitsTheFourSections) {
  const testing::MashupSections sections{bytes_of("PK-parts"), bytes_of("<Permissions/>"),
                                         bytes_of("meta"), Bytes{0}};
  auto raw = parse_framing(testing::framed_stream(sections));
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_EQ(raw->version, 0u);
  EXPECT_EQ(raw->package_parts, sections.package_parts);
  EXPECT_EQ(raw->permissions, sections.permissions);
  EXPECT_EQ(raw->metadata, sections.metadata);
  EXPECT_EQ(raw->permission_bindings, sections.permission_bindings);

  // The smallest valid stream: version 0 and four lengths of 0. It equals a default-constructed
  // value with four empty sections.
  auto empty = parse_framing(zeros(20));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, RawDataMashup{});
}

TEST(ParseFraming, RefusesBrokenStreams) {
  // Twenty zeros would be a complete stream, so the last byte belongs to no section.
  const std::string trailing = zeros(21);
  // Bindings length 2 with only one byte left.
  const std::string short_bindings = concat({zeros(16), u32_le(2), "\x07"});
  struct Case {
    const char* name;
    std::string stream;
    DataMashupError error;
  };
  // The first two rows differ by one byte and pin the order of checks: with 19 bytes the size is
  // reported, with 20 the version. The rows with a length of 0xFFFFFFFF would slip through if
  // position plus length were computed in 32 bits. The last row's parts run from 8 to 20, the end
  // of the stream.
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
    // Compares the whole error, including the version number it carries, and not just its kind.
    EXPECT_EQ(raw.error(), c.error);
  }
  EXPECT_EQ(parse_framing(concat({u32_le(1), zeros(16)})).error().message(),
            "[CSIGHT_DM_002] unsupported DataMashup version: 1. Suggestion: update cellsight or "
            "re-save the file in Excel.");
}

// White space may stand anywhere, even between the padding signs, and empty text decodes to no
// bytes instead of failing.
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

// A lenient decoder would accept several of these. Strictness means that a byte string has only
// one spelling once white space is dropped: "QQ==" is the byte 0x41, while "QR==" has the same
// first 8 bits but leaves 0001 in the unused ones. "Q===" carries 6 bits, too few for a byte.
TEST(DecodeMashupBase64, RefusesNonCanonicalText) {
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

using namespace std::string_literals;

// The same document in five byte forms must give the same text. The accented letter and the emoji
// are not Base64, which shows that extraction does not judge the content; the emoji also needs a
// surrogate pair in UTF-16.
TEST(ExtractMashupText, RecognisesUtf8AndUtf16Items) {
  const std::string item =
      "<?xml version=\"1.0\" encoding=\"utf-16\"?>"
      "<DataMashup "
      "xmlns=\"http://schemas.microsoft.com/DataMashup\">QUJD\u00e9\U0001F600</DataMashup>";
  // The two variants cover the other accepted spellings of the declaration: capitals, and single
  // quotes with mixed case. They matter only for the unmarked rows, where the declaration is what
  // selects UTF-16.
  std::string declared_in_capitals = item;
  declared_in_capitals.replace(declared_in_capitals.find("utf-16"), 6, "UTF-16");
  std::string single_quoted = item;
  single_quoted.replace(single_quoted.find("\"utf-16\""), 8, "'Utf-16'");
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The first row declares utf-16 but is stored as UTF-8. It is still read as UTF-8, because the
  // declaration is consulted only when the bytes begin like UTF-16.
  const Case cases[] = {
      {"utf8", item},
      {"utf16le_with_mark", testing::utf16_of(item, true, true)},
      {"utf16be_with_mark", testing::utf16_of(item, false, true)},
      {"utf16le_declared", testing::utf16_of(declared_in_capitals, true, false)},
      {"utf16be_declared", testing::utf16_of(single_quoted, false, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = extract_mashup_text(c.bytes);
    ASSERT_TRUE(text) << text.error().debug();
    EXPECT_EQ(*text, "QUJD\u00e9\U0001F600");
  }
}

TEST(ExtractMashupText, ElementForms) {
  struct Case {
    const char* name;
    std::string item;
    std::optional<std::string> text;
  };
  // A result of none and an empty string are different answers: <DataMashup/> gives none, a start
  // and end tag give "". In the joined row, &#86; is the letter V, so text, CDATA and reference
  // together spell QUJDREVG. The name must match exactly, in length and in case, but any prefix is
  // allowed.
  const Case cases[] = {
      {"other_custom_xml", "<root><DataMashups>QQ==</DataMashups></root>", std::nullopt},
      {"prefixed", "<dm:DataMashup xmlns:dm=\"urn:x\">QQ==</dm:DataMashup>", "QQ=="},
      {"empty_element", "<root><DataMashup/></root>", std::nullopt},
      {"empty_start_end", "<DataMashup></DataMashup>", ""},
      {"cdata_joined_in_order", "<DataMashup>QU<![CDATA[JD]]>RE&#86;G</DataMashup>", "QUJDREVG"},
      {"cdata_invalid_utf8_replaced", "<DataMashup><![CDATA[Q\xC0]]></DataMashup>",
       "Q\xEF\xBF\xBD"},
      {"nested_element_text_joined", "<DataMashup>QU<x a=\"1\">JD</x><y/></DataMashup>", "QUJD"},
      {"text_outside_ignored", "<r>zz<DataMashup>QQ==</DataMashup>zz<!-- c --></r>", "QQ=="},
      {"case_sensitive_name", "<datamashup>QQ==</datamashup>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = extract_mashup_text(c.item);
    ASSERT_TRUE(text) << text.error().debug();
    EXPECT_EQ(*text, c.text);
  }
}

TEST(ExtractMashupText, Errors) {
  const std::string item = "<DataMashup>QQ==</DataMashup>";
  // The mark and the text have an even size, so removing one byte leaves half a code unit at the
  // end.
  std::string odd = testing::utf16_of(item, true, true);
  odd.pop_back();
  // The bytes 00 D8 are the high surrogate D800 in little-endian order, and the "<" after it is no
  // low surrogate. The s suffix is needed because this literal starts with a NUL byte.
  std::string lone_surrogate = "\xFF\xFE"s + testing::utf16_of("<a>", true, false) + "\x00\xD8"s +
                               testing::utf16_of("</a>", true, false);
  struct Case {
    const char* name;
    std::string item;
    Kind kind;
    std::string detail;
  };
  // In the first row the self-closing element in the middle is passed over, and the third element
  // is what triggers the error. The nested row uses a prefix to show that only the local name is
  // compared.
  const Case cases[] = {
      {"second_after_first",
       "<r><DataMashup>QQ==</DataMashup><DataMashup/><DataMashup>QQ==</DataMashup></r>",
       Kind::FramingInvalid, ""},
      {"nested", "<DataMashup><x:DataMashup>QQ==</x:DataMashup></DataMashup>", Kind::FramingInvalid,
       ""},
      {"odd_utf16_length", odd, Kind::XmlError, "invalid UTF-16 byte length"},
      {"unpaired_surrogate", lone_surrogate, Kind::XmlError, "invalid UTF-16 XML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = extract_mashup_text(c.item);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, c.kind);
    EXPECT_EQ(text.error().detail, c.detail);
  }

  // The reader's own message is carried, whatever its wording.
  const std::string malformed[] = {
      "<DataMashup>QQ==</Other>",
      "<DataMashup>QQ==",
      "<DataMashup>Q&bogus;Q==</DataMashup>",
      // UTF-16 without a declaration is not transcoded, so the reader sees NULs.
      testing::utf16_of(item, true, false),
  };
  // These fail inside the XML reader, so they must arrive as XmlError and not as FramingInvalid,
  // even where the element is simply left open.
  for (const std::string& bad : malformed) {
    SCOPED_TRACE(bad);
    auto text = extract_mashup_text(bad);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, Kind::XmlError);
    EXPECT_FALSE(text.error().detail.empty());
  }
}

}  // namespace
}  // namespace gridlark
