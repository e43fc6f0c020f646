// Strict UTF-8 and UTF-16 handling for the DataMashup readers: items and
// parts of a mashup must be well-formed text, and the few places that accept
// damaged text replace what is broken instead of guessing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gridlark::detail {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each ill-formed subsequence replaced by U+FFFD (one per
// maximal subpart, as Unicode recommends).
std::string utf8_replacing_invalid(std::string_view bytes);

// UTF-16 code units of the given byte order to UTF-8. Returns none for an
// unpaired surrogate. A trailing odd byte is a caller error.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian);

inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace gridlark::detail
