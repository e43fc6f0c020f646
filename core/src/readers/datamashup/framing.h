// The outer layer of a DataMashup stream: the Base64 text a workbook keeps in
// a customXml item, and the binary framing of version and four sections that
// a workbook and a Power BI package share. Nothing here looks inside the
// sections; build_data_mashup does.
//
// Workbook road:  extract_mashup_text -> decode_mashup_base64 -> parse_framing
// Power BI road:  parse_framing over the root "DataMashup" part
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/readers/datamashup/datamashup_error.h"

namespace gridlark {

// The version and the four sections of a stream, copied out and undecoded.
struct RawDataMashup {
  std::uint32_t version = 0;  // always 0 in a produced value
  std::vector<std::uint8_t> package_parts;
  std::vector<std::uint8_t> permissions;
  std::vector<std::uint8_t> metadata;
  std::vector<std::uint8_t> permission_bindings;

  friend bool operator==(const RawDataMashup&, const RawDataMashup&) = default;
};

// Byte inputs and outputs are byte strings, as the ZIP container hands parts
// out; the sections keep the byte vectors the later readers take.

// The text of the one DataMashup element (local name, any prefix) of a
// customXml item, or none when the item has none. The item is UTF-8, or
// UTF-16 when it starts with a byte-order mark or with "<?" in UTF-16 and
// declares encoding="utf-16" (any case); UTF-16 is transcoded before the XML
// reader sees it. Text of elements nested inside is joined in; CDATA is taken
// with invalid UTF-8 replaced.
// Errors:
//  - FramingInvalid for a second DataMashup element (nested or after the
//    first), an end tag without its start, or an element left open;
//  - XmlError "invalid UTF-16 byte length" / "invalid UTF-16 XML" for an odd
//    length or an unpaired surrogate in a UTF-16 item;
//  - XmlError with the reader's message for malformed XML or a bad reference.
[[nodiscard]] std::expected<std::optional<std::string>, DataMashupError> extract_mashup_text(
    std::string_view item);

// Strict standard Base64 (RFC 4648 alphabet, canonical "=" padding, zero
// trailing bits) after dropping TAB, LF, FF, CR and SPACE anywhere.
// Returns Base64Invalid for anything else.
//
// Example: decode_mashup_base64("QUJD\r\nREVG") gives the bytes "ABCDEF".
[[nodiscard]] std::expected<std::string, DataMashupError> decode_mashup_base64(
    std::string_view text);

// Splits a stream into its sections. All integers are 32-bit little-endian:
// version (must be 0), then four length-prefixed sections that must fill the
// bytes exactly.
// Returns FramingInvalid for fewer than 20 bytes, a section running past the
// end or bytes after the last section; UnsupportedVersion for a version other
// than 0 (in a stream of at least 20 bytes).
[[nodiscard]] std::expected<RawDataMashup, DataMashupError> parse_framing(std::string_view stream);

}  // namespace gridlark
