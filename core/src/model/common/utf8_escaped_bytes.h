// A byte string as valid UTF-8 text that still tells every input apart, for
// names whose bytes are their identity (file names need not be UTF-8).
// Defined with the UTF-8 validation it shares, in utf8.cpp.
#pragma once

#include <string>
#include <string_view>

namespace gridlark {

// Valid UTF-8 is kept, each backslash doubled, and each byte of an invalid
// sequence written \xHH (lower-case hex).
// Example: utf8_escaped_bytes("a\\b\xff") == "a\\\\b\\xff".
std::string utf8_escaped_bytes(std::string_view text);

}  // namespace gridlark
