// UTF-16 text as UTF-8, for the parts and files that applications save in
// UTF-16 (XML items, PBIP documents written by a shell redirection).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gridlark {

// The code units of `bytes` in the given byte order as UTF-8; none for an
// odd number of bytes or an unpaired surrogate. A byte-order mark is
// decoded like any other character.
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian);

}  // namespace gridlark
