// The XML entity decoder: the five predefined entities (&lt; &gt; &amp;
// &apos; &quot;) and character references (&#65; and &#x41;, with a
// lower-case x). Nothing else is ever expanded: there is no DTD, so no entity
// can be defined, loaded or nested.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace gridlark {

// A decoding failure; `message` is the text parse errors show, e.g.
// "Error while escaping character at range 0..5: Unrecognized escape symbol:
// \"nbsp\"". Ranges are byte offsets within the decoded text.
struct EntityError {
  std::string message;
};

// Appends `raw` to `out` with every reference replaced by its character.
// Errors (the messages):
//  - an unknown entity name: "...: Unrecognized escape symbol: {name}";
//  - an "&" with no ";" before the next "&" or the end: "...: Cannot find ';'
//    after '&'";
//  - a character reference to code point 0 or without digits: "...: Null
//    character entity not allowed";
//  - more than 6 hexadecimal or 7 decimal digits: "Cannot convert
//    hexadecimal to utf8" / "Cannot convert decimal to utf8";
//  - a bad digit: "'{}' is not a valid hexadecimal character" / "... decimal
//    character";
//  - a surrogate or a value above 0x10FFFF: "'{}' is not a valid codepoint".
// On error `out` holds a partial result.
[[nodiscard]] std::expected<void, EntityError> decode_entities_append(std::string_view raw,
                                                                      std::string& out);

[[nodiscard]] std::expected<std::string, EntityError> decode_entities(std::string_view raw);

// Appends XML character data that may hold CDATA sections: each section's
// content literally, without its markers, and the text around them
// entity-decoded (only where it holds "&"). Precondition: every "<" in `raw`
// opens a CDATA section that is terminated within `raw`.
[[nodiscard]] std::expected<void, EntityError> decode_character_data_append(std::string_view raw,
                                                                           std::string& out);

// Appends code point `cp` (a Unicode scalar value) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace gridlark
