// Builders of DataMashup test inputs: a framed stream from its four sections,
// its Base64 text wrapped in a customXml item, and UTF-16 forms of an item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text);

struct MashupSections {
  Bytes package_parts;
  Bytes permissions;
  Bytes metadata;
  Bytes permission_bindings;
};

// version, then each section as a 32-bit little-endian length and its bytes.
Bytes framed_stream(const MashupSections& sections, std::uint32_t version = 0);

std::string base64_of(const Bytes& bytes);

// A customXml item whose DataMashup element holds `base64`.
std::string custom_xml_item(std::string_view base64);

// `utf8` as UTF-16 code units in the given order, optionally with a mark.
Bytes utf16_of(std::string_view utf8, bool little_endian, bool with_mark);

}  // namespace gridlark::testing
