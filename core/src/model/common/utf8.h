// UTF-8 validation with the decoder descriptions that appear inside parse
// errors, and the lossy form that replaces each invalid sequence by U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gridlark {

// None when `text` is valid UTF-8; otherwise the description of the first
// invalid sequence: "invalid utf-8 sequence of {} bytes from index {}" or,
// when the text ends inside a sequence, "incomplete utf-8 byte sequence from
// index {}" (indices count bytes within `text`).
std::optional<std::string> utf8_error(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return !utf8_error(text).has_value(); }

// `text` with every maximal invalid sequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view text);

// The bytes of the UTF-8 byte-order mark that opens `text` (an editor's
// save puts one before a document): 3, or 0 without one.
inline std::size_t utf8_bom_size(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

}  // namespace gridlark
